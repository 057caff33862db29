"""A browser of the test table trg_items with its record form, as any administration page has."""

from pydantic import BaseModel
from utils.library.crud import Crud


class Items(BaseModel):
    name: str = None
    qty: int = None


brw = Crud("trg_items", title="Itens")
brw.setBrowser({"name": "Nome", "qty": "Qtd", "id": "id"}, selectionmode="single-row")
brw.setForm(Items())
brw.show()
