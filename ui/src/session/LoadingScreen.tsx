import { Clock, ExternalLink, Settings } from "lucide-react";
import { Skeleton } from "../components/Skeleton";

// A still picture of the Dashboard while the session is being restored.
export function LoadingScreen() {
  return (
    <div className="container" aria-busy="true">
      <div className="header">
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <Skeleton width={32} height={32} />
          <Skeleton width={80} height={16} />
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 4 }}>
          <button type="button" className="btn ghost icon-only" disabled aria-label="Settings">
            <Settings size={18} />
          </button>
          <button type="button" className="btn ghost icon-only" disabled aria-label="Open Web App">
            <ExternalLink size={18} />
          </button>
          <Skeleton width={64} height={28} />
        </div>
      </div>
      <div className="content">
        <div className="transcriptions-section">
          <div className="section-header">
            <h3 className="section-title" style={{ color: "var(--text-muted)" }}>
              <Clock size={14} />
              Recent Transcriptions
            </h3>
          </div>
          <div className="transcription-list">
            {["80%", "60%", "45%"].map((width) => (
              <div className="transcription-item" key={width} style={{ opacity: 0.7 }}>
                <div className="transcription-item-header">
                  <Skeleton width={60} height={12} />
                  <Skeleton width={16} height={16} style={{ borderRadius: 4 }} />
                </div>
                <Skeleton width={width} height={14} />
              </div>
            ))}
          </div>
        </div>
      </div>
      <div className="footer">
        <Skeleton width={180} height={12} style={{ margin: "0 auto" }} />
      </div>
    </div>
  );
}
