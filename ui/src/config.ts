// Addresses of the dictation service. config/service.json is the single source, shared with the native
// build; VOCARIA_API_BASE at page build time points the page at another service (the native side reads the
// same variable when it starts, so both talk to one service).
import service from "../../config/service.json";

export interface ServiceAddresses {
  apiBaseUrl: string;
  authBaseUrl: string;
  webBaseUrl: string;
}

function trimSlash(url: string): string {
  return url.replace(/\/+$/, "");
}

// The account endpoints live beside the data API: only a final "/api/v1" becomes "/api/auth".
export function authBaseFor(apiBaseUrl: string): string {
  return apiBaseUrl.endsWith("/api/v1") ? apiBaseUrl.slice(0, -"/api/v1".length) + "/api/auth" : apiBaseUrl;
}

export function serviceAddresses(
  configured: { apiBaseUrl: string; webBaseUrl: string },
  override: string,
): ServiceAddresses {
  const custom = override.trim();
  if (custom) {
    const apiBaseUrl = trimSlash(custom);
    // Another service is one host: its web pages are served from the same origin as its API.
    let webBaseUrl: string;
    try {
      webBaseUrl = new URL(apiBaseUrl).origin;
    } catch {
      webBaseUrl = trimSlash(configured.webBaseUrl);
    }
    return { apiBaseUrl, authBaseUrl: authBaseFor(apiBaseUrl), webBaseUrl };
  }
  const apiBaseUrl = trimSlash(configured.apiBaseUrl);
  return { apiBaseUrl, authBaseUrl: authBaseFor(apiBaseUrl), webBaseUrl: trimSlash(configured.webBaseUrl) };
}

const addresses = serviceAddresses(
  service,
  typeof __VOCARIA_API_OVERRIDE__ === "string" ? __VOCARIA_API_OVERRIDE__ : "",
);

export const apiBaseUrl = addresses.apiBaseUrl;
export const authBaseUrl = addresses.authBaseUrl;
export const webBaseUrl = addresses.webBaseUrl;

export function buildWebUrl(path: string): string {
  return webBaseUrl + path;
}
