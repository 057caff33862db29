"""The Qorva host: command line, installation folder, embedded PostgreSQL, migrations."""
