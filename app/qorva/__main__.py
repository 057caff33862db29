from qorva.cli import main

raise SystemExit(main())
