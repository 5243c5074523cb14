# Tests of the Windows backend under wine.
