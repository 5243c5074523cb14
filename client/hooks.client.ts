import type { HandleClientError } from '@sveltejs/kit';
import { ERROR_TITLES, errorKind } from '$core/ui/errorKind';

// Every error raised while loading or rendering a route is logged; the router then shows the error
// page with this message. A screen whose code could not be fetched is an outage, not a missing page.
export const handleError: HandleClientError = ({ error, status }) => {
  console.error(error);
  return { message: ERROR_TITLES[errorKind(status, error)] };
};
