import { writable, type Readable } from 'svelte/store';
import { configText } from '$core/config/config';

/** The decoded JSON body of a success, or the status and decoded JSON body of a failure. */
export type RequestResult<T = unknown> =
  { data: T; error?: undefined } | { data?: undefined; error: { status: number; body: unknown } };

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';

export interface RecaptchaOption {
  siteKey: string;
  action: string;
  /** "header" (the default) sends the proof as headers; any other value merges it into the body. */
  mode?: string;
}

export interface RequestOptions {
  recaptcha?: RecaptchaOption;
}

interface Recaptcha {
  ready(callback: () => void): void;
  execute(siteKey: string, options: { action: string }): Promise<string>;
}

declare global {
  interface Window {
    grecaptcha?: Recaptcha;
  }
}

/** Base address of the REST interface; every path is appended to it unchanged. */
export const BASE_URL: string = configText('PUBLIC_SERVER_ENDPOINT') ?? '';

const DEFAULT_RECAPTCHA_SCRIPT = 'https://www.google.com/recaptcha/api.js';

const reachable = writable(true);

/**
 * Whether the service answered the latest request: false after a request could not be sent at all
 * (no network, service down), true again at the next answer of any status. Only this layer writes it;
 * the shell shows the offline banner from it and probes until it turns back.
 */
export const serviceReachable: Readable<boolean> = { subscribe: reachable.subscribe };

async function send<T>(
  path: string,
  method: HttpMethod,
  headers: Record<string, string>,
  body: unknown,
): Promise<RequestResult<T>> {
  try {
    const init: RequestInit = { method, headers };
    if (body !== null && body !== undefined) {
      init.body = typeof body === 'string' ? body : JSON.stringify(body);
    }
    let response: Response;
    try {
      response = await fetch(BASE_URL + path, init);
    } catch (failure) {
      reachable.set(false);
      throw failure;
    }
    reachable.set(true);
    // An empty or non-JSON body throws here, whatever the status.
    let decoded: unknown;
    try {
      decoded = await response.json();
    } catch (failure) {
      // A body cut off on the way is the network failing (TypeError), as much as no answer at all; a
      // body that is not JSON (SyntaxError) came from a service that is there.
      if (!(failure instanceof SyntaxError)) reachable.set(false);
      throw failure;
    }
    if (response.ok) return { data: decoded as T };
    return { error: { status: response.status, body: decoded } };
  } catch (failure) {
    console.error('Failed to reach server:', failure);
    throw failure;
  }
}

/** Gives a usable access token in place of a rejected one, or null when there is none. */
export type TokenRenewer = (rejected: string) => Promise<string | null>;

let renewToken: TokenRenewer | undefined;

/** Installed by the session, which owns the token and its one shared refresh. */
export function setTokenRenewer(renewer: TokenRenewer | undefined): void {
  renewToken = renewer;
}

/** The authenticated request without the renewal on 401, for the calls that judge the token itself. */
export function authRequestOnce<T = unknown>(
  token: string,
  path: string,
  method: HttpMethod = 'GET',
  body?: unknown,
): Promise<RequestResult<T>> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  return send<T>(path, method, headers, body);
}

/**
 * A signed-in call: carries the access token unless it is empty. A token that expired while the page
 * was asleep is renewed once on 401 and the call is repeated once with the new one; otherwise the
 * first answer comes back unchanged. Options have no effect here.
 */
export async function authRequest<T = unknown>(
  token: string,
  path: string,
  method: HttpMethod = 'GET',
  body?: unknown,
  _options?: RequestOptions,
): Promise<RequestResult<T>> {
  const result = await authRequestOnce<T>(token, path, method, body);
  if (result.error?.status !== 401 || !token || !renewToken) return result;
  const renewed = await renewToken(token);
  if (!renewed) return result;
  return authRequestOnce<T>(renewed, path, method, body);
}

/** Bytes sent so far of a form upload, and its total (0 while the engine does not know it). */
export type UploadProgress = (sent: number, total: number) => void;

/**
 * A signed-in form upload (multipart, the form sets its own content type) that reports its progress,
 * which fetch cannot. The answer is decoded as the other requests are: a body that is not JSON, a
 * dropped connection or an abort is raised as "Failed to reach server:".
 */
export function uploadRequest<T = unknown>(
  token: string,
  path: string,
  form: FormData,
  onProgress?: UploadProgress,
  signal?: AbortSignal,
): Promise<RequestResult<T>> {
  return new Promise<RequestResult<T>>((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    const fail = (failure: unknown) => {
      console.error('Failed to reach server:', failure);
      reject(failure instanceof Error ? failure : new Error(String(failure)));
    };
    xhr.open('POST', BASE_URL + path);
    if (token) xhr.setRequestHeader('Authorization', `Bearer ${token}`);
    xhr.upload.onprogress = (event) =>
      onProgress?.(event.loaded, event.lengthComputable ? event.total : 0);
    xhr.onload = () => {
      reachable.set(true);
      let body: unknown;
      try {
        body = JSON.parse(xhr.responseText);
      } catch (failure) {
        // A refusal is still a refusal when its page is not JSON (a proxy's 413, say): keep its status.
        if (xhr.status >= 400) {
          resolve({ error: { status: xhr.status, body: null } });
          return;
        }
        fail(failure);
        return;
      }
      if (xhr.status >= 200 && xhr.status < 300) resolve({ data: body as T });
      else resolve({ error: { status: xhr.status, body } });
    };
    xhr.onerror = () => {
      reachable.set(false);
      fail(new Error('Network error'));
    };
    xhr.onabort = () => fail(new Error('Upload aborted'));
    signal?.addEventListener('abort', () => xhr.abort(), { once: true });
    xhr.send(form);
  });
}

/** A call without the access token; it may carry a reCAPTCHA proof. */
export async function publicRequest<T = unknown>(
  path: string,
  method: HttpMethod = 'GET',
  body?: unknown,
  options?: RequestOptions,
): Promise<RequestResult<T>> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const recaptcha = options?.recaptcha;
  if (recaptcha) {
    const { token, action } = await getRecaptchaToken(recaptcha.siteKey, recaptcha.action);
    if ((recaptcha.mode ?? 'header') === 'header') {
      headers['X-Recaptcha-Token'] = token;
      headers['X-Recaptcha-Action'] = action;
    } else {
      body = { ...ownFields(body), recaptchaToken: token, recaptchaAction: action };
    }
  }
  return send<T>(path, method, headers, body);
}

/** The fields a body contributes to a merged body: a JSON text is parsed first; non-objects give none. */
function ownFields(body: unknown): Record<string, unknown> {
  let value = body;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return {};
    }
  }
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

let recaptchaLoading: Promise<Recaptcha> | undefined;

function loadRecaptcha(siteKey: string): Promise<Recaptcha> {
  recaptchaLoading ??= new Promise<Recaptcha>((resolve, reject) => {
    let failed = false;
    if (!document.head.querySelector('script[data-recaptcha]')) {
      const script = document.createElement('script');
      const source = configText('PUBLIC_RECAPTCHA_SCRIPT_URL') || DEFAULT_RECAPTCHA_SCRIPT;
      script.src = `${source}?render=${encodeURIComponent(siteKey)}`;
      script.async = true;
      script.defer = true;
      script.dataset.recaptcha = 'true';
      // A failed load is final for this run: the rejected promise is kept and shared.
      script.onerror = () => {
        failed = true;
        reject(new Error('Failed to load reCAPTCHA'));
      };
      document.head.appendChild(script);
    }
    const poll = () => {
      if (failed) return;
      const recaptcha = window.grecaptcha;
      if (recaptcha && typeof recaptcha.ready === 'function') {
        recaptcha.ready(() => resolve(recaptcha));
      } else {
        requestAnimationFrame(poll);
      }
    };
    requestAnimationFrame(poll);
  });
  return recaptchaLoading;
}

export async function getRecaptchaToken(
  siteKey: string,
  action: string,
): Promise<{ token: string; action: string }> {
  const recaptcha = await loadRecaptcha(siteKey);
  const token = await recaptcha.execute(siteKey, { action });
  return { token, action };
}
