// The option picker used by the Settings and feedback dialogs.
import type { ReactNode } from "react";

export interface DropdownOption {
  value: string;
  label: string;
  icon?: ReactNode;
  indent?: boolean;
}

export interface DropdownProps {
  value: string;
  options: DropdownOption[];
  onChange(value: string): void;
  label?: string;
}

export function Dropdown({ value, options, onChange, label }: DropdownProps) {
  return (
    <select
      className="custom-dropdown-trigger"
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.indent ? "\u00a0\u00a0\u00a0" : ""}
          {o.label}
        </option>
      ))}
    </select>
  );
}
