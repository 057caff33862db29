(function () {
  // The total row: a row pinned under the grid that sums, over the rows that pass the
  // filters, every column whose name ends with "+". It runs as the body of a grid event
  // handler whose event is called params, also inlined in the first-render handler, so it
  // keeps to its own scope and never returns from the code around it.
  const api = params && params.api;
  if (!api || !api.getColumns) {
    return;
  }
  const columns = api.getColumns() || [];
  const fields = columns.map((c) => c.getColDef().field).filter((f) => f && String(f).endsWith("+"));
  if (fields.length === 0) {
    if ((api.getPinnedBottomRowCount && api.getPinnedBottomRowCount()) > 0) {
      api.setGridOption("pinnedBottomRowData", []);
    }
    return;
  }
  const totals = {};
  fields.forEach((f) => { totals[f] = 0; });
  api.forEachNodeAfterFilter((node) => {
    if (!node.data || node.group) {
      return;
    }
    fields.forEach((f) => {
      const cell = node.data[f];
      const number = typeof cell === "number" ? cell : (cell === null || cell === "" ? NaN : Number(cell));
      if (!Number.isNaN(number)) {
        totals[f] += number;
      }
    });
  });
  // "Total" stands in the first shown column of plain text (no formatter, which would read it
  // as a number or a date).
  let sample = null;
  api.forEachNodeAfterFilter((node) => {
    if (!sample && node.data && !node.group) {
      sample = node.data;
    }
  });
  const shown = api.getAllDisplayedColumns ? api.getAllDisplayedColumns() : columns;
  const plain = shown.map((c) => c.getColDef()).find((d) =>
    d.field && !fields.includes(d.field) && !d.valueFormatter && sample && typeof sample[d.field] === "string");
  const label = plain && plain.field;
  if (label) {
    totals[label] = "Total";
  }
  api.setGridOption("pinnedBottomRowData", [totals]);
})();
