import { configText } from '$core/config/config';

interface EnterpriseApi {
  ready(callback: () => void): void;
  execute(siteKey: string, options: { action: string }): Promise<string>;
}

export const VOTE_ACTION = 'VOTE';

/**
 * The address of the challenge script, with its `render` key replaced by the site key the tokens are
 * executed with: the service refuses a token minted under a key other than the one the script was
 * loaded for, so there is only one key.
 */
export function scriptAddress(url: string, siteKey: string): string {
  try {
    const address = new URL(url);
    address.searchParams.set('render', siteKey);
    return address.toString();
  } catch {
    return url;
  }
}

let loading: Promise<EnterpriseApi> | null = null;

function load(): Promise<EnterpriseApi> {
  if (loading) return loading;
  const started = new Promise<EnterpriseApi>((resolve, reject) => {
    const url = configText('PUBLIC_RECAPTCHA_URL');
    const siteKey = configText('PUBLIC_RECAPTCHA_SITEKEY');
    if (!url || !siteKey) {
      reject(new Error('The vote challenge is not configured'));
      return;
    }
    const script = document.createElement('script');
    script.src = scriptAddress(url, siteKey);
    script.async = true;
    script.defer = true;
    script.onerror = () => reject(new Error('Failed to load the vote challenge'));
    script.onload = () => {
      const api = (window.grecaptcha as { enterprise?: EnterpriseApi } | undefined)?.enterprise;
      if (!api) reject(new Error('The vote challenge did not start'));
      else api.ready(() => resolve(api));
    };
    document.head.appendChild(script);
  });
  // A failed load is tried again by the next session rather than kept for the whole run.
  started.catch(() => {
    if (loading === started) loading = null;
  });
  loading = started;
  return started;
}

export interface VoteTokens {
  /** Starts loading the challenge script (once per run; a failed load is retried next time). */
  prepare(): void;
  /** A token minted now for one vote, or null when none can be had. Tokens are single-use. */
  fresh(): Promise<string | null>;
}

export const voteTokens: VoteTokens = {
  prepare() {
    void load().catch((failure: unknown) => console.error('Vote challenge unavailable:', failure));
  },
  async fresh() {
    try {
      const api = await load();
      const token = await api.execute(configText('PUBLIC_RECAPTCHA_SITEKEY') ?? '', {
        action: VOTE_ACTION,
      });
      return typeof token === 'string' && token ? token : null;
    } catch (failure) {
      console.error('Could not get a vote token:', failure);
      return null;
    }
  },
};
