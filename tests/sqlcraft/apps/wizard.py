"""The SQL wizard opened on a page, as the widget form's Wizard button opens it."""

from utils.library.sqlcraft import sql_wizard

sql_wizard()
