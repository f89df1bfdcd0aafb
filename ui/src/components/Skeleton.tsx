import type { CSSProperties, HTMLAttributes } from "react";

export interface SkeletonProps extends Omit<HTMLAttributes<HTMLDivElement>, "style"> {
  className?: string;
  width?: CSSProperties["width"];
  height?: CSSProperties["height"];
  style?: CSSProperties;
}

export function Skeleton({ className = "", width = "100%", height = 14, style, ...rest }: SkeletonProps) {
  return (
    <div
      {...rest}
      className={className ? `skeleton ${className}` : "skeleton"}
      style={{ width, height, borderRadius: 6, background: "var(--bg-hover)", ...style }}
    />
  );
}
