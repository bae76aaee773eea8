// The heatmap on the page: drawn to the width of its box (again when the
// window's width changes), a tooltip kept inside the window for the cell
// pointed at, the arrow keys walking the cells for a screen reader, and the
// picture saved as PNG or SVG with a title and cells of a fixed size.
'use strict';

const heatmap_view = (() => {
  const $ = (id) => document.getElementById(id);
  let shown = null; // {model, box, cursor, title, base}

  function show(model, title, base) {
    const block = $('heatmap-block');
    if (model === null || model.loci.length === 0 || model.pops.length === 0) {
      block.hidden = true;
      shown = null;
      return;
    }
    block.hidden = false;
    shown = {model, box: null, cursor: {row: 0, column: 0}, title, base};
    lay_out();
    $('heatmap').setAttribute('aria-label', `Heatmap of band frequency: ${model.loci_count} loci across, ` +
                              `${model.pops_count} populations down. Use the arrow keys to read the cells.`);
    const box = shown.box;
    $('heatmap-note').textContent = box.shown_all ? '' :
      `The picture shows the first ${box.columns} of ${model.loci_count} loci and ${box.rows} of ` +
      `${model.pops_count} populations; the table holds them all.`;
    $('heatmap-cell').textContent = '';
    $('heatmap-cursor').hidden = true;
    $('heatmap-tooltip').hidden = true;
  }

  function lay_out() {
    const width = Math.max(200, $('heatmap').parentElement.clientWidth - 2);
    shown.box = heatmap.layout(shown.model, width);
    heatmap.draw($('heatmap'), shown.model, shown.box);
    if (!$('heatmap-cursor').hidden)
      show_cell(shown.cursor.row, shown.cursor.column);
  }

  // The cell of the arrow keys: told to screen readers, framed on the picture.
  function show_cell(row, column) {
    shown.cursor = {row, column};
    $('heatmap-cell').textContent = heatmap.describe(shown.model, row, column);
    const box = shown.box;
    const frame = $('heatmap-cursor');
    frame.style.left = `${box.left + column * box.cell_width}px`;
    frame.style.top = `${box.top + row * box.cell_height}px`;
    frame.style.width = `${box.cell_width}px`;
    frame.style.height = `${box.cell_height}px`;
    frame.hidden = false;
    frame.scrollIntoView({block: 'nearest', inline: 'nearest'});
  }

  function cell_of(event) {
    const rect = $('heatmap').getBoundingClientRect();
    return heatmap.cell_at(shown.box, event.clientX - rect.left, event.clientY - rect.top);
  }

  // Beside the pointer, but never beyond the window's edges.
  function place_tooltip(tip, x, y) {
    const margin = 4;
    const width = tip.offsetWidth;
    const height = tip.offsetHeight;
    let left = x + 14;
    if (left + width > window.innerWidth - margin)
      left = x - 14 - width;
    left = Math.max(margin, Math.min(left, window.innerWidth - margin - width));
    let top = y + 14;
    if (top + height > window.innerHeight - margin)
      top = y - 14 - height;
    top = Math.max(margin, top);
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
  }

  function pointer(event) {
    const tip = $('heatmap-tooltip');
    if (shown === null)
      return;
    const at = cell_of(event);
    if (at === null) {
      tip.hidden = true;
      return;
    }
    tip.textContent = heatmap.describe(shown.model, at.row, at.column);
    tip.hidden = false;
    place_tooltip(tip, event.clientX, event.clientY);
  }

  function key(event) {
    if (shown === null)
      return;
    const moves = {ArrowLeft: [0, -1], ArrowRight: [0, 1], ArrowUp: [-1, 0], ArrowDown: [1, 0],
                   Home: [0, -Infinity], End: [0, Infinity]};
    const move = moves[event.key];
    if (!move)
      return;
    event.preventDefault();
    const clamp = (v, n) => Math.max(0, Math.min(n - 1, v));
    show_cell(clamp(shown.cursor.row + move[0], shown.box.rows), clamp(shown.cursor.column + move[1], shown.box.columns));
  }

  function save(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function saved_box() {
    return heatmap.layout(shown.model, 0, shown.title);
  }

  function save_png() {
    if (shown === null)
      return;
    const canvas = document.createElement('canvas');
    heatmap.draw(canvas, shown.model, saved_box());
    canvas.toBlob((blob) => save(blob, `${shown.base}_heatmap.png`), 'image/png');
  }

  function save_svg() {
    if (shown === null)
      return;
    save(new Blob([heatmap.svg_text(shown.model, saved_box())], {type: 'image/svg+xml'}), `${shown.base}_heatmap.svg`);
  }

  function wire() {
    const canvas = $('heatmap');
    canvas.addEventListener('mousemove', pointer);
    canvas.addEventListener('mouseleave', () => { $('heatmap-tooltip').hidden = true; });
    canvas.addEventListener('keydown', key);
    // A tap (or click) on a cell tells it as the arrow keys do, where no pointer hovers.
    canvas.addEventListener('click', (event) => {
      if (shown === null)
        return;
      const at = cell_of(event);
      if (at !== null) {
        canvas.focus();
        show_cell(at.row, at.column);
      }
    });
    canvas.addEventListener('focus', () => { if (shown) show_cell(shown.cursor.row, shown.cursor.column); });
    canvas.addEventListener('blur', () => { $('heatmap-cursor').hidden = true; });
    let width_seen = window.innerWidth;
    window.addEventListener('resize', () => {
      if (shown !== null && window.innerWidth !== width_seen) {
        width_seen = window.innerWidth;
        lay_out();
      }
    });
    $('save-png').addEventListener('click', save_png);
    $('save-svg').addEventListener('click', save_svg);
  }

  // The cells as drawn, for the page's tests.
  function cells() {
    if (shown === null)
      return null;
    const m = shown.model;
    return {
      pops: m.pops.map((p) => p.label), loci: m.loci.map((l) => l.locus), markers: m.loci.map((l) => l.marker),
      box: shown.box, saved_box: saved_box(),
      cells: m.pops.flatMap((_, row) => m.loci.map((__, column) => {
        const c = heatmap.cell(m, row, column);
        return [c.present, c.scored, c.missing, c.frequency];
      })),
    };
  }

  // The picture on the page as SVG, for the page's tests.
  const svg = () => (shown === null ? null : heatmap.svg_text(shown.model, shown.box));

  return {wire, show, cells, svg};
})();
