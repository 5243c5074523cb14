import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';

vi.mock('$env/dynamic/public', () => ({ env: { PUBLIC_SERVER_ENDPOINT: 'http://svc.test/v1' } }));
vi.mock('./CropWindow.svelte', async () => ({
  default: (await import('./InstantCrop.fixture.svelte')).default,
}));

import { toasts } from '$core/toast/toastStore';
import { enjoyerApi } from '$listening/api/enjoyerApi';
import PictureSelector from './PictureSelector.svelte';

beforeEach(() => {
  toasts.set([]);
  URL.createObjectURL = vi.fn(() => 'blob:cropped');
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => vi.unstubAllGlobals());

async function chooseAndSave() {
  const input = screen.getByTestId('picture-file') as HTMLInputElement;
  const png = new File(['png'], 'cover.png', { type: 'image/png' });
  Object.defineProperty(input, 'files', { value: [png], configurable: true });
  await fireEvent.change(input);
  expect(screen.getByAltText('Picture')).toHaveAttribute('src', 'blob:cropped');
  await fireEvent.click(screen.getByRole('button', { name: 'Save picture' }));
}

test('an accepted upload shows the address the service answered with', async () => {
  const sent: File[] = [];
  const onuploaded = vi.fn();
  render(PictureSelector, {
    pic: 'http://cdn.test/old.jpg',
    initialPic: 'http://cdn.test/old.jpg',
    entityId: 'al1',
    onuploaded,
    uploadApiCallback: async (_token: string, file: File) => {
      sent.push(file);
      return { data: { id: 'al1', pic_url: 'http://cdn.test/new-name.jpg' } };
    },
  });
  await chooseAndSave();
  await vi.waitFor(() =>
    expect(onuploaded).toHaveBeenCalledWith('http://cdn.test/new-name.jpg', 'uploaded'),
  );
  expect(screen.getByAltText('User avatar')).toHaveAttribute('src', 'http://cdn.test/new-name.jpg');
  expect(sent[0]).toMatchObject({ name: 'cover.png', type: 'image/jpeg' });
  expect(get(toasts)[0]).toMatchObject({
    type: 'success',
    message: 'Picture has been changed successfully.',
  });
});

test.each([
  [
    'the service is unreachable',
    () => Promise.reject(new TypeError('Failed to fetch')),
    'Failed to fetch',
  ],
  [
    'the answer is not JSON',
    () => Promise.resolve(new Response('<html>', { status: 502 })),
    'JSON',
  ],
  [
    'the service refuses',
    () => Promise.resolve(new Response('{"detail":"Too large"}', { status: 413 })),
    'Too large',
  ],
])('when %s the waiting picture is dropped and an error shows', async (_case, answer, message) => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.stubGlobal('fetch', vi.fn(answer));
  render(PictureSelector, {
    pic: 'http://cdn.test/old.jpg',
    initialPic: 'http://cdn.test/old.jpg',
    entityId: 'al1',
    uploadApiCallback: enjoyerApi.changeAlbumPicture,
  });
  await chooseAndSave();
  await vi.waitFor(() => expect(get(toasts)[0]?.type).toBe('error'));
  expect(get(toasts)[0]!.message).toContain(message);
  expect(screen.getByAltText('User avatar')).toHaveAttribute('src', 'http://cdn.test/old.jpg');
  expect(screen.queryByAltText('Picture')).toBeNull();
});
