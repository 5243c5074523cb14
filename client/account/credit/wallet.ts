import { configText } from '$core/config/config';

export interface EthereumProvider {
  request(args: { method: string; params?: unknown[] }): Promise<unknown>;
}

declare global {
  interface Window {
    ethereum?: EthereumProvider;
  }
}

export const NO_WALLET = 'MetaMask is not installed. Please install MetaMask and try again.';

/** The Polygon test network offered to a browser wallet; its addresses can be set per build. */
export function amoyChain() {
  return {
    chainId: '0x13882',
    chainName: 'Amoy',
    nativeCurrency: { name: 'MATIC', symbol: 'MATIC', decimals: 18 },
    rpcUrls: [configText('PUBLIC_AMOY_RPC_URL') || 'https://rpc-amoy.polygon.technology'],
    blockExplorerUrls: [configText('PUBLIC_AMOY_EXPLORER_URL') || 'https://amoy.polygonscan.com'],
  };
}

/** A browser wallet's injected provider, waited for up to `timeout` ms; null in a plain web view. */
export function detectProvider(timeout = 3000): Promise<EthereumProvider | null> {
  if (window.ethereum) return Promise.resolve(window.ethereum);
  return new Promise((resolve) => {
    const found = () => {
      window.removeEventListener('ethereum#initialized', found);
      clearTimeout(timer);
      resolve(window.ethereum ?? null);
    };
    const timer = setTimeout(found, timeout);
    window.addEventListener('ethereum#initialized', found, { once: true });
  });
}

export async function addAmoyNetwork(provider: EthereumProvider | null): Promise<void> {
  if (!provider) {
    console.log(NO_WALLET);
    return;
  }
  try {
    const response = await provider.request({
      method: 'wallet_addEthereumChain',
      params: [amoyChain()],
    });
    console.log(response);
  } catch (failure) {
    const message = failure instanceof Error ? failure.message : String(failure);
    console.log(`Failed to add the Polygon Amoy Testnet: ${message}`);
  }
}
