// The main window's working screen: who is signed in, the dictation status, the shortcut notice,
// the last five transcriptions, and the Settings, Send Feedback and Delete account dialogs.
import { Clock, ExternalLink, MessageSquare, Settings as SettingsIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { DashboardProps as AppDashboardProps } from "../appProps";
import { Skeleton } from "../components/Skeleton";
import { apiBaseUrl } from "../config";
import { createServiceApi, hostApi, type HostApi, type ServiceApi, type Unlisten } from "../dictation/deps";
import { DeleteAccountModal } from "../dialogs/DeleteAccountModal";
import { FeedbackModal } from "../dialogs/FeedbackModal";
import { createSettingsHandlers } from "../settings/handlers";
import { SettingsModal } from "../settings/SettingsModal";
import { UpdateBanner } from "../update/UpdateBanner";
import { NOTICE_DISMISSED_KEY, ShortcutNotice } from "./ShortcutNotice";
import { StatusBanner } from "./StatusBanner";
import { TranscriptionItem } from "./TranscriptionItem";
import { drawableItems, formatTime, transcriptionView, type TranscriptionRecord } from "./transcriptions";

export interface DashboardProps extends AppDashboardProps {
  host?: HostApi;
  service?: ServiceApi;
  storage?: Storage;
  /** Replaces the update notice at the top (tests). */
  notice?: ReactNode;
}

const COPIED_MARK_MS = 2000;

function PlaceholderRows() {
  return (
    <>
      {["80%", "60%", "45%"].map((width) => (
        <div className="transcription-item" key={width} style={{ opacity: 0.7 }} data-testid="transcription-placeholder">
          <div style={{ display: "flex", justifyContent: "space-between", marginBottom: 8 }}>
            <Skeleton width={60} height={12} />
            <Skeleton width={16} height={16} style={{ borderRadius: 4 }} />
          </div>
          <Skeleton width={width} height={14} />
        </div>
      ))}
    </>
  );
}

export function Dashboard(props: DashboardProps) {
  const host = props.host ?? hostApi;
  const storage = props.storage ?? localStorage;
  const service = useMemo(() => props.service ?? createServiceApi(host, apiBaseUrl), [props.service, host]);
  const { settings, loadRecentTranscriptions } = props;
  const latest = useRef(props);
  latest.current = props;
  const handlers = useMemo(
    () =>
      createSettingsHandlers({
        host,
        service,
        setters: props.setters,
        setScreen: (screen) => latest.current.setScreen(screen),
        registerHotkey: (shortcut) => latest.current.registerHotkey(shortcut),
        autoConfigureFn: () => latest.current.autoConfigureFn(),
      }),
    // The callbacks read `latest`, so the controller is built again only when its services change.
    [host, service, props.setters],
  );
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [recent, setRecent] = useState<TranscriptionRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [version, setVersion] = useState<string | null>(null);
  const [feedbackHover, setFeedbackHover] = useState(false);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const [noticeDismissed, setNoticeDismissed] = useState(() => storage.getItem(NOTICE_DISMISSED_KEY) === "true");

  const dashboardUrl = props.buildWebUrl("/dashboard");
  const openUrl = (url: string) => {
    host.invoke("plugin:opener|open_url", { url }).catch((error) => console.error("Failed to open url:", error));
  };

  // Fetches overlap when a dictation ends while the previous fetch is still out; only the reply to the
  // latest request may change the list, whichever answers first.
  const latestFetch = useRef(0);
  const fetchRecent = useCallback(async () => {
    const request = ++latestFetch.current;
    try {
      const items = await loadRecentTranscriptions();
      if (request === latestFetch.current && Array.isArray(items)) setRecent(drawableItems(items));
    } catch (error) {
      console.error("Failed to fetch transcriptions", error);
    } finally {
      if (request === latestFetch.current) setLoading(false);
    }
  }, [loadRecentTranscriptions]);

  useEffect(() => {
    void fetchRecent();
    host
      .invoke<string>("plugin:app|version")
      .then((v) => setVersion(typeof v === "string" && v !== "" ? v : null))
      .catch(() => {});
    const listeners: Promise<Unlisten>[] = [
      host.listen("transcribe:done", () => void fetchRecent()),
      host.listen("tray:feedback", () => setFeedbackOpen(true)),
    ];
    return () => {
      for (const l of listeners) l.then((remove) => remove()).catch(() => {});
    };
  }, [host, fetchRecent]);

  const onCopy = async (id: string, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
      setCopiedId(id);
      setTimeout(() => setCopiedId((current) => (current === id ? null : current)), COPIED_MARK_MS);
    } catch (error) {
      console.error("Failed to copy text:", error);
    }
  };

  const dismissNotice = () => {
    setNoticeDismissed(true);
    try {
      storage.setItem(NOTICE_DISMISSED_KEY, "true");
    } catch {
      // storage unavailable: the notice stays dismissed while this Dashboard lives
    }
  };

  return (
    <div className="container">
      {props.notice !== undefined ? props.notice : <UpdateBanner buildWebUrl={props.buildWebUrl} />}
      <header className="header">
        <div style={{ display: "flex", alignItems: "center", gap: 10 }}>
          {/* The image is not square: it is fitted into its box, and the box keeps its size in the row. */}
          <img
            src="/images/vocaria-logo.png"
            width={32}
            height={32}
            alt="Vocaria"
            style={{ objectFit: "contain", flexShrink: 0 }}
          />
          <h1 className="title small">Vocaria</h1>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <button className="btn ghost icon-only" title="Settings" onClick={() => setSettingsOpen(true)}>
            <SettingsIcon size={18} />
          </button>
          <button className="btn ghost icon-only" title="Open Web App" onClick={() => openUrl(dashboardUrl)}>
            <ExternalLink size={18} />
          </button>
          {props.isGuest ? (
            <button className="btn primary" onClick={props.onSignUp}>
              Sign up free
            </button>
          ) : (
            <button className="btn ghost" onClick={() => void props.onLogout()}>
              Sign out
            </button>
          )}
        </div>
      </header>

      <main className="content">
        <StatusBanner message={props.statusMessage} onDismiss={props.onDismissStatus} />
        <ShortcutNotice
          shortcut={settings.shortcut}
          dismissed={noticeDismissed}
          onDismiss={dismissNotice}
          onOpenSettings={() => setSettingsOpen(true)}
        />
        <section className="transcriptions-section">
          <div className="section-header">
            <h2 className="section-title">
              <Clock size={16} /> Recent Transcriptions
            </h2>
          </div>
          <div className="transcription-list">
            {loading ? (
              <PlaceholderRows />
            ) : recent.length === 0 ? (
              <div className="transcription-empty">No transcriptions yet. Use your shortcut to dictate!</div>
            ) : (
              recent.map((item, index) => {
                const view = transcriptionView(item);
                return (
                  <TranscriptionItem
                    key={view.id || index}
                    transcription={item}
                    isCopied={copiedId !== null && copiedId === view.id}
                    date={formatTime(view.createdAt)}
                    text={view.text}
                    onCopy={(id, text) => void onCopy(id, text)}
                  />
                );
              })
            )}
          </div>
          <button className="btn ghost small" onClick={() => openUrl(dashboardUrl)}>
            View full history <ExternalLink size={14} />
          </button>
        </section>
      </main>

      <div
        className="bottom-bar"
        style={{
          display: "flex",
          justifyContent: "flex-end",
          margin: "0 -20px",
          padding: "2px 14px",
          background: "var(--bg-hover, rgba(0, 0, 0, 0.03))",
          borderTop: "1px solid var(--border)",
          borderBottom: "1px solid var(--border)",
        }}
      >
        <button
          className="btn ghost icon-only feedback-btn"
          title="Send Feedback"
          onClick={() => setFeedbackOpen(true)}
          onMouseEnter={() => setFeedbackHover(true)}
          onMouseLeave={() => setFeedbackHover(false)}
          style={{
            color: feedbackHover ? "var(--primary)" : "var(--text-muted)",
            background: feedbackHover ? "var(--bg-hover)" : "transparent",
          }}
        >
          <MessageSquare size={18} />
        </button>
      </div>

      <footer className="footer">
        <span className="footer-text">100% EU-hosted. GDPR-compliant.</span>
      </footer>

      <SettingsModal
        isOpen={settingsOpen}
        onClose={() => setSettingsOpen(false)}
        version={version}
        onDeleteAccount={() => {
          setSettingsOpen(false);
          setDeleteOpen(true);
        }}
        host={host}
        {...settings}
        {...handlers}
      />
      <FeedbackModal isOpen={feedbackOpen} onClose={() => setFeedbackOpen(false)} service={service} />
      <DeleteAccountModal
        isOpen={deleteOpen}
        onClose={() => setDeleteOpen(false)}
        onDeleted={() => {
          setDeleteOpen(false);
          void props.onLogout();
        }}
        apiBaseUrl={apiBaseUrl}
        service={service}
      />
    </div>
  );
}

export default Dashboard;
