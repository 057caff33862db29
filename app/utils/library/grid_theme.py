"""The grid's theme from the setting that describes it."""

from st_aggrid.shared import StAggridTheme

_THEME_BASES = ("alpine", "balham", "quartz")


def build_theme_from_dict(theme: dict) -> StAggridTheme:
    """The grid theme described by the setting ``sys_aggrid_customtheme``, already read as JSON.

    Example: ``{"base": "quartz", "params": {"fontSize": 16}, "parts": ["iconSetAlpine"]}``.

    Parameters
    ----------
    theme : dict
        "base": the base theme, one of alpine, balham, quartz; "params": theme parameters by
        name; "parts": names of theme parts. "params" and "parts" may be left out.

    Returns
    -------
    StAggridTheme
        A theme for the grid's ``theme`` argument.
    """
    if not isinstance(theme, dict):
        raise ValueError("O tema da grade deve ser um objeto JSON com base, params e parts")
    unknown = set(theme) - {"base", "params", "parts"}
    if unknown:
        raise ValueError(f"Tema da grade: chaves desconhecidas {sorted(unknown)}")
    base = theme.get("base")
    if base not in _THEME_BASES:
        raise ValueError(f"Tema da grade: base deve ser uma de {', '.join(_THEME_BASES)}")
    params = {} if theme.get("params") is None else theme["params"]
    parts = [] if theme.get("parts") is None else theme["parts"]
    if not isinstance(params, dict) or not all(isinstance(k, str) for k in params):
        raise ValueError("Tema da grade: params deve ser um objeto")
    if not isinstance(parts, list) or not all(isinstance(p, str) for p in parts):
        raise ValueError("Tema da grade: parts deve ser uma lista de textos")
    return StAggridTheme(base=base).withParams(**params).withParts(*parts)
