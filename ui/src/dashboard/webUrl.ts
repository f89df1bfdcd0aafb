/** Builds the function that answers the service's web site base followed by a path ("/dashboard"). */
export function makeBuildWebUrl(webBaseUrl: string): (path: string) => string {
  const base = webBaseUrl.replace(/\/+$/, "");
  return (path: string) => base + path;
}
