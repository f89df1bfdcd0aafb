import { apiBaseUrl } from "../config";
import { invoke } from "../native";
import { boundedFetch } from "./http";

// The bearer of the page's own data requests is the session token the native side holds right now.
export async function sessionToken(): Promise<string | null> {
  const token = await invoke<string | null>("get_auth_token");
  return token ? token : null;
}

// The last five transcriptions of the account, in the service's order, as the service sent them; null
// when there is no session or the reply carries no list (the caller keeps what it shows). Network
// failures and a stalled service reject.
export async function fetchRecentTranscriptions(): Promise<unknown[] | null> {
  const token = await sessionToken();
  if (!token) return null;
  const response = await boundedFetch(apiBaseUrl + "/transcriptions?limit=5", {
    headers: { Authorization: `Bearer ${token}` },
  });
  if (response.status < 200 || response.status > 299) return null;
  const body = (await response.json()) as { data?: unknown } | null;
  return Array.isArray(body?.data) ? (body.data as unknown[]) : null;
}
