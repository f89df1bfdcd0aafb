// Items of the recent-transcriptions list as the service sends them, under either of two key styles.

export type TranscriptionRecord = Record<string, unknown>;

export interface TranscriptionView {
  id: string;
  text: string;
  createdAt: Date;
  processingMs: number | null;
  status: "COMPLETED" | "TIMEOUT" | "FAILED";
}

function first(item: TranscriptionRecord, ...keys: string[]): unknown {
  for (const key of keys) if (item[key] !== undefined) return item[key];
  return undefined;
}

const nonEmpty = (v: unknown): v is string => typeof v === "string" && v !== "";

const isRecord = (v: unknown): v is TranscriptionRecord => typeof v === "object" && v !== null && !Array.isArray(v);

/**
 * The items of a recent list that can be drawn. A reply may hold anything in its list (null, numbers,
 * nested lists); those items are left out and logged, so one bad item neither blanks the screen nor hides
 * the good ones.
 */
export function drawableItems(items: readonly unknown[], log: Pick<Console, "warn"> = console): TranscriptionRecord[] {
  const kept = items.filter(isRecord);
  if (kept.length !== items.length) {
    log.warn(
      `Skipped ${items.length - kept.length} of ${items.length} recent transcriptions that are not objects:`,
      items.filter((item) => !isRecord(item)),
    );
  }
  return kept;
}

export function transcriptionView(item: TranscriptionRecord, now: () => Date = () => new Date()): TranscriptionView {
  const polished = first(item, "polishedText", "polished_text");
  const raw = first(item, "rawTranscript", "raw_transcript");
  const created = first(item, "createdAt", "created_at");
  const processing = first(item, "processingMs", "processing_ms");
  const status = item.status ?? "COMPLETED";
  let createdAt = typeof created === "string" || typeof created === "number" ? new Date(created) : now();
  if (Number.isNaN(createdAt.getTime())) createdAt = now();
  return {
    id: String(item.id ?? ""),
    text: nonEmpty(polished) ? polished : nonEmpty(raw) ? raw : "\u2014",
    createdAt,
    processingMs: typeof processing === "number" && Number.isFinite(processing) ? processing : null,
    status: status === "COMPLETED" ? "COMPLETED" : status === "TIMEOUT" ? "TIMEOUT" : "FAILED",
  };
}

/** "1.2s" for 1,234 ms. */
export const processingSeconds = (ms: number) => `${(ms / 1000).toFixed(1)}s`;

/** Local hour and minute, two digits each, in the system's time format. */
export const formatTime = (date: Date) => date.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
