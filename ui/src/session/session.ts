// The session: obtaining a token, handing it to the native side, keeping it, restoring and checking it at
// start, ending it, and choosing the first screen once a session is open.
import { apiBaseUrl } from "../config";
import { invoke } from "../native";
import { boundedFetch } from "../service/http";
import { KEYS, isFreshInstall, readKey, removeKey, writeKey } from "../storage";
import { authRequest } from "./authRequest";

export type Screen = "loading" | "onboarding" | "login" | "permission-setup" | "fn-setup" | "dashboard";

export interface SessionDeps {
  setScreen(screen: Screen): void;
  setIsGuest(isGuest: boolean): void;
  // Read when the routing runs, never captured earlier.
  currentShortcut(): string;
  currentInsertMethod(): string;
  registerHotkey(shortcut: string): Promise<void>;
  unregisterHotkeys(): Promise<void>;
  autoConfigureFn(): Promise<boolean>;
  fetchPreferences(): Promise<void>;
}

export interface Session {
  saveToken(token: string): Promise<void>;
  fetchGuestStatus(token: string): Promise<boolean | null>;
  signInAsGuest(): Promise<boolean>;
  restoreSession(): Promise<void>;
  completeLogin(token: string): Promise<void>;
  routeAfterAuth(): Promise<void>;
  routeFnShortcut(): Promise<void>;
  onLogout(): Promise<void>;
}

// The token is a secret: the credential store keeps it. The clear-text copy in local storage exists only
// while the store cannot hold it, so a session still survives a restart on a machine without a keyring.
export async function saveToken(token: string): Promise<void> {
  try {
    await invoke("store_token", { token });
  } catch (err) {
    console.warn("[auth] Keychain storage failed:", err);
    writeKey(KEYS.authToken, token);
    return;
  }
  removeKey(KEYS.authToken);
}

// The bearer for requests made before the page has a session of its own (the sign-up of a guest).
export async function currentSessionToken(): Promise<string | null> {
  const local = readKey(KEYS.authToken);
  if (local) return local;
  try {
    const token = await invoke<string | null>("get_auth_token");
    return token ? token : null;
  } catch {
    return null;
  }
}

export async function fetchGuestStatus(token: string): Promise<boolean | null> {
  try {
    const response = await boundedFetch(apiBaseUrl + "/user", { headers: { Authorization: `Bearer ${token}` } });
    if (response.status === 401) return null;
    if (response.status < 200 || response.status > 299) return false;
    const body = JSON.parse(await response.text()) as { data?: { isAnonymous?: unknown } } | null;
    return body?.data?.isAnonymous === true;
  } catch (err) {
    console.warn("[auth] Failed to fetch user for guest status:", err);
    return false;
  }
}

export function createSession(deps: SessionDeps): Session {
  async function signInAsGuest(): Promise<boolean> {
    try {
      const reply = await authRequest("/sign-in/anonymous", { method: "POST", body: "{}" });
      const token = reply.headers.get("set-auth-token");
      if (!token) throw new Error("No auth token received for anonymous sign-in");
      await invoke("set_auth_token", { token });
      await saveToken(token);
      deps.setIsGuest(true);
      return true;
    } catch (err) {
      console.error("[auth] Anonymous sign-in failed:", err);
      return false;
    }
  }

  async function routeFnShortcut(): Promise<void> {
    let usage: unknown = -1;
    try {
      usage = await invoke("get_fn_usage_type");
    } catch {
      usage = -1;
    }
    if (usage === 0 || (await deps.autoConfigureFn())) {
      deps.setScreen("dashboard");
      await deps.registerHotkey("fn");
    } else {
      deps.setScreen("fn-setup");
    }
  }

  async function routeAfterAuth(): Promise<void> {
    const shortcut = deps.currentShortcut();
    const insertMethod = deps.currentInsertMethod();
    let platform = "";
    try {
      platform = await invoke<string>("get_platform");
    } catch {
      platform = "";
    }
    if (platform === "macos" && (shortcut === "fn" || insertMethod === "typing")) {
      let granted = true;
      try {
        granted = (await invoke<boolean>("check_accessibility_permission")) !== false;
      } catch {
        granted = true;
      }
      if (!granted) {
        void invoke("show_main_window").catch(() => {});
        deps.setScreen("permission-setup");
        return;
      }
    }
    if (shortcut === "fn") {
      await routeFnShortcut();
      return;
    }
    deps.setScreen("dashboard");
    await deps.registerHotkey(shortcut);
  }

  async function openGuestSessionOrLogin(): Promise<void> {
    if (await signInAsGuest()) await routeAfterAuth();
    else deps.setScreen("login");
  }

  async function restoreSession(): Promise<void> {
    let token: string | null = null;
    try {
      const stored = await invoke<string | null>("get_stored_token");
      token = stored ? stored : null;
    } catch (err) {
      console.warn("[auth] Keychain retrieval failed:", err);
    }
    let fromLocalCopy = false;
    if (!token) {
      const local = readKey(KEYS.authToken);
      token = local ? local : null;
      fromLocalCopy = token !== null;
    }
    if (!token) {
      if (isFreshInstall()) {
        console.info("[auth] Fresh install, showing onboarding");
        deps.setScreen("onboarding");
        return;
      }
      console.info("[auth] No stored auth, falling back to anonymous sign-in");
      await openGuestSessionOrLogin();
      return;
    }
    try {
      await invoke("set_auth_token", { token });
    } catch (err) {
      console.error("[auth] Could not hand the session to the native side:", err);
    }
    const guest = await fetchGuestStatus(token);
    if (guest === null) {
      console.info("[auth] Stored session invalid (401), falling back to guest");
      // The native side holds the rejected token too; left there, uploads and the sign-up would send it.
      await invoke("set_auth_token", { token: null }).catch((err: unknown) => {
        console.warn("[auth] Could not clear the native session:", err);
      });
      await invoke("delete_stored_token").catch(() => {});
      removeKey(KEYS.authToken);
      await openGuestSessionOrLogin();
      return;
    }
    // A session that lived only in the clear-text copy moves into the credential store once it can
    // hold it again; saveToken drops the copy when it does.
    if (fromLocalCopy) await saveToken(token);
    deps.setIsGuest(guest);
    console.info("[auth] Token restored");
    await routeAfterAuth();
  }

  async function completeLogin(token: string): Promise<void> {
    await invoke("set_auth_token", { token });
    await saveToken(token);
    deps.setIsGuest((await fetchGuestStatus(token)) === true);
    await routeAfterAuth();
    void deps.fetchPreferences().catch(() => {});
  }

  async function onLogout(): Promise<void> {
    await invoke("set_auth_token", { token: null }).catch((err: unknown) => {
      console.warn("[auth] Could not clear the native session:", err);
    });
    await invoke("delete_stored_token").catch(() => {});
    await deps.unregisterHotkeys();
    removeKey(KEYS.authToken);
    deps.setIsGuest(false);
    deps.setScreen("loading");
    await restoreSession();
  }

  return {
    saveToken,
    fetchGuestStatus,
    signInAsGuest,
    restoreSession,
    completeLogin,
    routeAfterAuth,
    routeFnShortcut,
    onLogout,
  };
}
