import { Check, CheckCheck, Clock, Copy, X } from "lucide-react";
import type { TranscriptionRecord } from "./transcriptions";
import { processingSeconds, transcriptionView } from "./transcriptions";

export interface TranscriptionItemProps {
  transcription: TranscriptionRecord;
  isCopied: boolean;
  date: string;
  text: string;
  onCopy(id: string, text: string): void;
}

function StatusMark({ status }: { status: string }) {
  if (status === "COMPLETED")
    return <Check size={12} aria-label="completed" style={{ color: "var(--success)" }} />;
  if (status === "TIMEOUT") return <Clock size={12} aria-label="timed out" style={{ color: "var(--text-muted)" }} />;
  return <X size={12} aria-label="failed" style={{ color: "var(--danger)" }} />;
}

export function TranscriptionItem({ transcription, isCopied, date, text, onCopy }: TranscriptionItemProps) {
  const view = transcriptionView(transcription);
  return (
    <div className="transcription-item">
      <div className="transcription-item-header">
        <span style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <span className="transcription-time">{date}</span>
          {view.processingMs !== null && (
            <span
              className="transcription-badge"
              style={{ display: "inline-flex", alignItems: "center", gap: 3, fontSize: 11, color: "var(--text-muted)" }}
            >
              <StatusMark status={view.status} /> {processingSeconds(view.processingMs)}
            </span>
          )}
        </span>
        <button
          className="copy-btn"
          title="Copy to clipboard"
          onClick={(e) => {
            onCopy(view.id, text);
            e.currentTarget.blur();
          }}
        >
          {isCopied ? <CheckCheck size={14} style={{ color: "var(--primary)" }} /> : <Copy size={14} />}
        </button>
      </div>
      <div className="transcription-text">{text}</div>
    </div>
  );
}
