import type { Component } from 'svelte';
import type { UploadResult } from '../api/enjoyerApi';

export type PictureUpload = (
  token: string,
  file: File | Blob | null | undefined,
  entityId: string,
) => Promise<UploadResult>;

/**
 * What the album and artist screens hand to a picture editor. The creator section's cropping
 * selector plugs in through the route files with these props; without one the screens fall back to
 * a plain file choice (`PictureField`).
 */
export interface PictureEditorProps {
  entityId: string;
  picUrl: string | null;
  upload: PictureUpload;
  /** True: the editor uploads on its own. False: the screen's SAVE calls `register`'s function. */
  autoSave: boolean;
  /** Hands the screen a function that uploads the chosen picture (yields the new address, if any). */
  register?: (save: () => Promise<UploadResult | null>) => void;
  onUploaded?: (picUrl: string | null) => void;
}

export type PictureEditor = Component<PictureEditorProps>;

/** A new address from an upload answer, under either of the keys the service uses. */
export function uploadedUrl(result: UploadResult | null): string | null {
  if (!result || result.error) return null;
  const data = result.data as { pic_url?: unknown; url?: unknown } | null;
  const url = data?.pic_url ?? data?.url;
  return typeof url === 'string' ? url : null;
}

/** The message a failed upload shows: the service's `detail`, else the failure's own text. */
export function uploadError(result: UploadResult): string {
  const error = result.error;
  if (!error) return '';
  if (error instanceof Error) return error.message;
  const detail = (error.body as { detail?: unknown } | null)?.detail;
  return typeof detail === 'string' ? detail : 'Upload failed';
}
