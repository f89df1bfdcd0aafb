import { authBaseUrl } from "../config";
import { boundedFetch } from "../service/http";

export interface AuthRequestOptions extends Omit<RequestInit, "headers" | "body" | "method"> {
  method: string;
  body?: string;
  bearer?: string | null;
  headers?: Record<string, string>;
}

export interface AuthReply {
  data?: unknown;
  headers: Headers;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

// The text of a failed account request: the service's own message where it gives one.
export function authErrorText(status: number, body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return `Request failed (${status}): ${body}`;
  }
  if (parsed !== null && typeof parsed === "object") {
    const record = parsed as Record<string, unknown>;
    const message = nonEmptyText(record.message);
    if (message) return message;
    const error = record.error;
    if (error !== null && typeof error === "object") {
      const inner = nonEmptyText((error as Record<string, unknown>).message);
      if (inner) return inner;
    }
    const errorText = nonEmptyText(error);
    if (errorText) return errorText;
  }
  return `Request failed (${status})`;
}

export async function authRequest(path: string, options: AuthRequestOptions): Promise<AuthReply> {
  const { method, body, bearer, headers: extra, ...rest } = options;
  const headers: Record<string, string> = { "Content-Type": "application/json", ...(extra ?? {}) };
  if (bearer) headers.Authorization = `Bearer ${bearer}`;
  const response = await boundedFetch(authBaseUrl + path, { ...rest, method, body, headers });
  const text = await response.text();
  if (response.status < 200 || response.status > 299) throw new Error(authErrorText(response.status, text));
  return { data: text !== "" ? (JSON.parse(text) as unknown) : undefined, headers: response.headers };
}
