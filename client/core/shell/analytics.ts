import { configFlag, configText } from '$core/config/config';

type Queue = (...args: unknown[]) => void;

declare global {
  interface Window {
    dataLayer?: unknown[];
    gtag?: Queue;
    ttq?: { track?: (event: string) => void; page?: () => void; load?: (id: string) => void };
    oaiq?: Queue;
    clarity?: Queue & { q?: unknown[] };
  }
}

function addScript(src: string, onload?: () => void): void {
  const script = document.createElement('script');
  script.async = true;
  script.src = src;
  if (onload) script.onload = onload;
  document.head.appendChild(script);
}

function addInlineScript(text: string): void {
  const script = document.createElement('script');
  script.textContent = text;
  document.head.appendChild(script);
}

// Identifiers are deployment settings; a tracker without one is not loaded.
export function loadAnalytics(): void {
  if (!configFlag('PUBLIC_PROD')) return;

  const gtagId = configText('PUBLIC_GTAG_ID');
  if (gtagId) {
    window.dataLayer = window.dataLayer || [];
    window.gtag = function gtag() {
      // eslint-disable-next-line prefer-rest-params
      window.dataLayer!.push(arguments);
    };
    window.gtag('js', new Date());
    window.gtag('config', gtagId);
    addScript(`https://www.googletagmanager.com/gtag/js?id=${encodeURIComponent(gtagId)}`);
  }

  const tiktokId = configText('PUBLIC_TIKTOK_PIXEL_ID');
  if (tiktokId) {
    addInlineScript(
      `(function(w,id){var q=[];var t=w.ttq=w.ttq||{};['page','track','load'].forEach(function(m){t[m]=t[m]||function(){q.push([m].concat([].slice.call(arguments)))}});` +
        `var s=document.createElement('script');s.async=true;s.src='https://analytics.tiktok.com/i18n/pixel/events.js?sdkid='+encodeURIComponent(id);document.head.appendChild(s);t.page();})(window,${JSON.stringify(tiktokId)});`,
    );
  }

  const clarityId = configText('PUBLIC_CLARITY_ID');
  if (clarityId) {
    addInlineScript(
      `(function(w,id){w.clarity=w.clarity||function(){(w.clarity.q=w.clarity.q||[]).push(arguments)};` +
        `var s=document.createElement('script');s.async=true;s.src='https://www.clarity.ms/tag/'+encodeURIComponent(id);document.head.appendChild(s);})(window,${JSON.stringify(clarityId)});`,
    );
  }

  const openAiId = configText('PUBLIC_OPENAI_PIXEL_ID');
  const openAiScript = configText('PUBLIC_OPENAI_PIXEL_URL');
  if (openAiId && openAiScript) {
    addScript(openAiScript, () => window.oaiq?.('init', openAiId));
  }
}

/** Reports to the pixel when it loaded; a missing tracker is skipped silently. */
export function trackEvent(event: 'ClickLogin' | 'CompleteRegistration'): void {
  try {
    window.ttq?.track?.(event);
  } catch {
    // analytics never break a screen
  }
}

export function reportRegistrationCompleted(): void {
  try {
    window.oaiq?.('measure', 'registration_completed', { type: 'customer_action' });
  } catch {
    // analytics never break a screen
  }
}
