// Everything renders in the web engine: no server rendering, no pre-rendering.
export const ssr = false;
export const prerender = false;
