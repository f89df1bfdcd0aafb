import { CircleArrowUp } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { apiBaseUrl } from "../config";
import { invoke } from "../native";
import { boundedFetch } from "../service/http";

export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;

// Compares the first three dot-separated numbers; each part counts as far as its leading digits go.
export function isNewerVersion(candidate: string, current: string): boolean {
  const parts = (version: string) =>
    version.split(".").map((part) => {
      const digits = /^\d+/.exec(part);
      return digits ? parseInt(digits[0], 10) : 0;
    });
  const a = parts(candidate);
  const b = parts(current);
  for (let i = 0; i < 3; i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x > y) return true;
    if (x < y) return false;
  }
  return false;
}

export function UpdateBanner({ buildWebUrl }: { buildWebUrl: (path: string) => string }) {
  const [available, setAvailable] = useState(false);
  const [latestVersion, setLatestVersion] = useState<string | null>(null);
  const lastCheck = useRef(0);

  useEffect(() => {
    let mounted = true;
    const checkForUpdate = async (force: boolean) => {
      if (!force && Date.now() - lastCheck.current < UPDATE_CHECK_INTERVAL_MS) return;
      try {
        const current = await invoke<string>("plugin:app|version");
        const response = await boundedFetch(apiBaseUrl + "/desktop/latest");
        if (response.status < 200 || response.status > 299) return;
        const body = JSON.parse(await response.text()) as { version?: unknown } | null;
        const version = body?.version;
        if (typeof version !== "string" || version === "") return;
        lastCheck.current = Date.now();
        if (!mounted) return;
        setAvailable(isNewerVersion(version, current));
        setLatestVersion(version);
      } catch (err) {
        console.error("Update check failed", err);
      }
    };
    void checkForUpdate(true);
    const onVisibility = () => {
      if (document.visibilityState === "visible") void checkForUpdate(false);
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      mounted = false;
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  if (!available) return null;
  return (
    <button
      type="button"
      onClick={() => {
        invoke("plugin:opener|open_url", { url: buildWebUrl("/download") }).catch((err: unknown) =>
          console.error("Failed to open the download page:", err),
        );
      }}
      style={{
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 8,
        width: "100%",
        padding: "9px 12px",
        marginBottom: 12,
        fontSize: 13,
        fontWeight: 600,
        color: "#fff",
        background: "var(--primary)",
        border: "none",
        borderRadius: 10,
        cursor: "pointer",
      }}
    >
      <CircleArrowUp size={16} />
      New version {latestVersion} available {"\u2014"} update now
    </button>
  );
}
