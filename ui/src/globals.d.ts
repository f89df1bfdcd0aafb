// Set by the page build from the VOCARIA_API_BASE development setting (empty: the configured service).
declare const __VOCARIA_API_OVERRIDE__: string | undefined;
