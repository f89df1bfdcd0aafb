import { Component, type ErrorInfo, type ReactNode } from "react";

interface ScreenBoundaryProps {
  children: ReactNode;
}

interface ScreenBoundaryState {
  failed: boolean;
}

// Catches an error thrown while a screen draws. Without it React takes the whole page down, and App's
// clean-up with it, which unregisters the dictation shortcut: one faulty screen would end dictation until
// the next start. With it only the screen is replaced; App, its session and the shortcut stay.
export class ScreenBoundary extends Component<ScreenBoundaryProps, ScreenBoundaryState> {
  state: ScreenBoundaryState = { failed: false };

  static getDerivedStateFromError(): ScreenBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("[page] A screen failed to draw:", error, info.componentStack ?? "");
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="container center" role="alert">
        <div className="card">
          <h1 className="title">Something went wrong</h1>
          <button
            type="button"
            className="btn primary"
            style={{ width: "100%", marginTop: 24 }}
            onClick={() => this.setState({ failed: false })}
          >
            Try again
          </button>
        </div>
      </div>
    );
  }
}
