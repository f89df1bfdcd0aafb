import { Check, ChevronDown } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface DropdownOption {
  value: string;
  label: string;
  icon?: ReactNode;
  indent?: boolean;
}

export interface CustomDropdownProps {
  value: string;
  options: DropdownOption[];
  onChange: (value: string) => void;
  className?: string;
}

export function CustomDropdown({ value, options, onChange, className }: CustomDropdownProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const selected = options.find((option) => option.value === value) ?? options[0];

  // A list opened near the bottom of a scrolled box (the Settings dialog's last setting) would hang below
  // its visible part: the box scrolls just far enough to show the whole list, before it is painted.
  useLayoutEffect(() => {
    if (open) list.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onMouseDown = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onMouseDown);
    return () => document.removeEventListener("mousedown", onMouseDown);
  }, [open]);

  return (
    <div ref={root} className={className ? `custom-dropdown ${className}` : "custom-dropdown"}>
      <button
        type="button"
        className={open ? "custom-dropdown-trigger open" : "custom-dropdown-trigger"}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((wasOpen) => !wasOpen)}
      >
        <span className="trigger-content">
          {selected?.icon && <span className="trigger-icon">{selected.icon}</span>}
          <span className="trigger-label">{selected?.label}</span>
        </span>
        <ChevronDown className="chevron" size={14} />
      </button>
      {open && (
        <div ref={list} className="custom-dropdown-content" role="listbox">
          {options.map((option) => {
            const isSelected = option.value === selected?.value;
            return (
              <button
                key={option.value}
                type="button"
                role="option"
                aria-selected={isSelected}
                className={option.indent ? "custom-dropdown-item grouped" : "custom-dropdown-item"}
                onClick={() => {
                  onChange(option.value);
                  setOpen(false);
                }}
              >
                {option.indent && <span className="item-tree-prefix">{"\u2500"}</span>}
                {option.icon && <span className="item-icon">{option.icon}</span>}
                <span className="item-label">{option.label}</span>
                {isSelected && <Check className="item-check" size={14} />}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
