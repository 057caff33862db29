import os

# Modules built elsewhere (the sanitizer build) come first when QORVA_MODULES names their tree.
if os.environ.get("QORVA_MODULES"):
    __path__.insert(0, os.path.join(os.environ["QORVA_MODULES"], "utils", "pyx"))
