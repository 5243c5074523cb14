import type { HandleClientError } from '@sveltejs/kit';

// Every error raised while loading or rendering a route is logged; the router then shows the error page.
export const handleError: HandleClientError = ({ error }) => {
  console.error(error);
  return { message: 'Page Not Found' };
};
