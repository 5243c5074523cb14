import { BASE_URL, publicRequest, type RequestResult } from '$core/api/makeRequest';

export interface PostSummary {
  title: string;
  slug: string;
  excerpt: string;
  published: boolean;
  created_at: string;
  updated_at: string;
}

export interface Post extends PostSummary {
  html_body: string;
}

export interface NewsPage {
  posts: PostSummary[];
  page: number;
  totalPages: number;
}

export interface PostFields {
  title: string;
  slug: string;
  html_body: string;
  published: boolean;
}

/** Slugs may hold any letter: they always travel percent-encoded. */
function postPath(slug: string): string {
  return `/blog/${encodeURIComponent(slug)}`;
}

export async function fetchNewsPage(page: number): Promise<RequestResult<NewsPage>> {
  const result = await publicRequest<{ posts: PostSummary[]; page: number; total_pages: number }>(
    `/blog?page=${page}`,
  );
  if (result.error) return result;
  const { posts, page: current, total_pages } = result.data;
  return { data: { posts, page: current, totalPages: total_pages } };
}

export function fetchPost(slug: string): Promise<RequestResult<Post>> {
  return publicRequest<Post>(postPath(slug));
}

/**
 * The administration calls carry the typed password in their own header, which the service's
 * cross-origin rules name; they go around the request layer for that header.
 */
async function adminRequest<T>(
  password: string,
  path: string,
  method: 'GET' | 'POST' | 'PUT' | 'DELETE' = 'GET',
  body?: PostFields,
): Promise<RequestResult<T>> {
  const init: RequestInit = {
    method,
    headers: { 'Content-Type': 'application/json', 'X-Blog-Admin-Password': password },
  };
  if (body) init.body = JSON.stringify(body);
  const response = await fetch(BASE_URL + path, init);
  const text = await response.text();
  let decoded: unknown = null;
  try {
    decoded = text ? JSON.parse(text) : null;
  } catch {
    decoded = null;
  }
  if (response.ok) return { data: decoded as T };
  return { error: { status: response.status, body: decoded } };
}

export const blogAdmin = {
  all: (password: string) => adminRequest<PostSummary[]>(password, '/blog/admin/all'),
  one: (password: string, slug: string) => adminRequest<Post>(password, postPath(slug)),
  create: (password: string, fields: PostFields) =>
    adminRequest<Post>(password, '/blog', 'POST', fields),
  update: (password: string, slug: string, fields: PostFields) =>
    adminRequest<Post>(password, postPath(slug), 'PUT', fields),
  remove: (password: string, slug: string) =>
    adminRequest<unknown>(password, postPath(slug), 'DELETE'),
};
