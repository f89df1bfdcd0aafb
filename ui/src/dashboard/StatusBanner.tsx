export function StatusBanner({ message, onDismiss }: { message: string | null; onDismiss(): void }) {
  if (!message) return null;
  return (
    <>
      <div className="status-backdrop" />
      <div className="status-banner" role="status" onClick={onDismiss}>
        <span className="status-dot animate-pulse" />
        <span>{message}</span>
      </div>
    </>
  );
}
