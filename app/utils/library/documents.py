"""Checks of Brazilian document numbers: CPF, CNPJ, CNH, CNS, PIS, RENAVAM and título de eleitor."""

import re
from typing import Literal

from validate_docbr import CNH, CNPJ, CNS, CPF, PIS, RENAVAM, TituloEleitoral

from utils.library.values import is_empty


def validade_cpf(cpf: str) -> bool:
    """Whether a CPF number is valid (its check digits), with or without points and dash.

    Parameters
    ----------
    cpf : str
        The number, such as "123.456.789-09" or "12345678909".

    Returns
    -------
    bool
    """
    return False if is_empty(cpf) else CPF().validate(str(cpf))


def validate_cnpj(cnpj: str) -> bool:
    """Whether a CNPJ number is valid (its check digits), with or without points, bar and dash;
    the letters of the alphanumeric form are accepted.

    Parameters
    ----------
    cnpj : str
        The number, such as "11.222.333/0001-81".

    Returns
    -------
    bool
    """
    return False if is_empty(cnpj) else CNPJ().validate(str(cnpj))


_DOCUMENTS = {
    "CPF": CPF,
    "CNPJ": CNPJ,
    "CNH": CNH,
    "CNS": CNS,
    "PIS": PIS,
    "RENAVAM": RENAVAM,
    "TITULO": TituloEleitoral,
}


def validar_documento(
    documento: str,
    tipo: Literal["CPF", "CNPJ", "CNH", "CNS", "PIS", "RENAVAM", "TITULO"] | None = None,
) -> bool:
    """Whether a Brazilian document number is valid.

    Parameters
    ----------
    documento : str
        The number, with or without its punctuation.
    tipo : str, optional
        CPF, CNPJ, CNH, CNS, PIS, RENAVAM or TITULO (título de eleitor). Without it a number of
        11 characters is read as a CPF and one of 14 as a CNPJ.

    Returns
    -------
    bool
    """
    if is_empty(documento):
        return False
    text = str(documento)
    if tipo is None:
        bare = re.sub(r"[.\-/\s]", "", text)
        tipo = {11: "CPF", 14: "CNPJ"}.get(len(bare))
        if tipo is None:
            return False
    kind = _DOCUMENTS.get(str(tipo).upper())
    if kind is None:
        raise ValueError(f"validar_documento: tipo deve ser um de {', '.join(_DOCUMENTS)}")
    return kind().validate(text)
