// Inline looks for dialog parts the shared style sheet has no class for; colours come from theme tokens.
import type { CSSProperties } from "react";

export const dialogTitle: CSSProperties = {
  display: "flex",
  alignItems: "center",
  gap: 8,
  fontSize: 18,
  fontWeight: 600,
  margin: 0,
};

export const textInput: CSSProperties = {
  background: "var(--bg)",
  border: "1px solid var(--border)",
  borderRadius: 8,
  padding: "10px 12px",
  color: "var(--text)",
  fontSize: 14,
  fontFamily: "inherit",
  outline: "none",
  resize: "vertical",
};

export const actionsRow: CSSProperties = { display: "flex", justifyContent: "flex-end", gap: 8 };

export const destructiveButton = (enabled: boolean): CSSProperties => ({
  background: "var(--destructive, #dc2626)",
  color: "#fff",
  opacity: enabled ? 1 : 0.5,
  cursor: enabled ? "pointer" : "not-allowed",
});
