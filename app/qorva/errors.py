class QorvaError(Exception):
    """A failure the user can fix; the command line prints it as one line and exits with 2."""
