// Send Feedback: one message with a category to the service.
import { MessageSquare, Send, X } from "lucide-react";
import { useRef, useState } from "react";
import type { ServiceApi } from "../dictation/deps";
import { CustomDropdown } from "../components/CustomDropdown";
import { actionsRow, dialogTitle, textInput } from "./styles";

export const FEEDBACK_MAX_LENGTH = 5000;

const CATEGORIES = [
  { value: "general", label: "General" },
  { value: "bug", label: "Bug Report" },
  { value: "feature", label: "Feature Request" },
];

export interface FeedbackModalProps {
  isOpen: boolean;
  onClose(): void;
  service: ServiceApi;
}

// Kept mounted while the Dashboard lives, so an unsent message survives closing the dialog.
export function FeedbackModal({ isOpen, onClose, service }: FeedbackModalProps) {
  const [category, setCategory] = useState("general");
  const [message, setMessage] = useState("");
  const [contactable, setContactable] = useState(true);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  // Whether the dialog shows right now, for a reply that arrives after "×".
  const shown = useRef(isOpen);
  shown.current = isOpen;

  if (!isOpen) return null;

  // A send still out keeps "Sending..." across a close and a reopening, so the same text cannot be sent
  // twice; its reply then decides what the form holds.
  const close = () => {
    setSent(false);
    onClose();
  };
  const closeUnlessSending = () => {
    if (!sending) close();
  };
  const canSend = message.trim() !== "" && !sending;

  const send = async () => {
    if (!canSend) return;
    setSending(true);
    try {
      const reply = await service.request("/feedback", {
        method: "POST",
        body: { category, message: message.trim(), source: "desktop", contactable },
      });
      if (reply === null) throw new Error("Not signed in");
      // The service has the message, whatever its status and whether the dialog is still open: the form
      // starts empty. The thanks show only in a dialog that is open to show them.
      setMessage("");
      setCategory("general");
      if (shown.current) setSent(true);
    } catch (error) {
      console.error("Failed to send feedback:", error);
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="modal-overlay" onClick={closeUnlessSending}>
      <div
        className="modal"
        style={{ maxWidth: 400 }}
        role="dialog"
        aria-label="Send Feedback"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="modal-header">
          <h2 className="modal-title" style={dialogTitle}>
            <MessageSquare size={18} /> Send Feedback
          </h2>
          <button className="btn ghost icon-only modal-close" title="Close" onClick={close}>
            <X size={18} />
          </button>
        </div>
        <div className="modal-body">
          {sent ? (
            <div className="feedback-sent" style={{ textAlign: "center", display: "flex", flexDirection: "column", gap: 8, alignItems: "center" }}>
              <div style={{ fontSize: 40 }}>🎉</div>
              <h3 style={{ margin: 0 }}>Thanks for your feedback!</h3>
              <p style={{ color: "var(--text-muted)", margin: 0 }}>We appreciate you taking the time to help us improve Vocaria.</p>
              <button className="btn primary" onClick={close}>
                Close
              </button>
            </div>
          ) : (
            <form
              className="form feedback-form"
              onSubmit={(e) => {
                e.preventDefault();
                void send();
              }}
            >
              <div className="field">
                <label>Category</label>
                <CustomDropdown value={category} options={CATEGORIES} onChange={setCategory} />
              </div>
              <div className="field">
                <label htmlFor="feedback-message">Message</label>
                <textarea
                id="feedback-message"
                className="input"
                rows={4}
                maxLength={FEEDBACK_MAX_LENGTH}
                placeholder="Tell us what's on your mind..."
                value={message}
                  style={textInput}
                  onChange={(e) => setMessage(e.target.value.slice(0, FEEDBACK_MAX_LENGTH))}
                />
              </div>
              <label className="checkbox-row" style={{ display: "flex", alignItems: "center", gap: 8, fontSize: 13 }}>
                <input type="checkbox" checked={contactable} onChange={(e) => setContactable(e.target.checked)} />
                You may contact me about this feedback
              </label>
              <div className="modal-actions" style={actionsRow}>
                <button type="button" className="btn ghost" onClick={closeUnlessSending}>
                  Cancel
                </button>
                <button type="submit" className="btn primary" disabled={!canSend}>
                  <Send size={14} style={{ verticalAlign: "-2px" }} /> {sending ? "Sending..." : "Send"}
                </button>
              </div>
            </form>
          )}
        </div>
      </div>
    </div>
  );
}
