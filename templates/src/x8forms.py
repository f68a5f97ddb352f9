# Shared helpers of the hospital and department report templates (G1, G2, GVV*, ...): a
# header cell with a thin box, bold 9-point Arial, centred and wrapped.
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)


def header(ws, row, col, text, merge_to=None):
    """Writes a header caption; merge_to = (row2, col2) merges the block and boxes every cell."""
    ws.cell(row=row, column=col, value=text)
    r2, c2 = merge_to if merge_to else (row, col)
    for r in range(row, r2 + 1):
        for c in range(col, c2 + 1):
            cell = ws.cell(row=r, column=c)
            cell.font = Font(name="Arial", size=9, bold=True)
            cell.alignment = center
            cell.border = box
    if merge_to and (r2, c2) != (row, col):
        ws.merge_cells(start_row=row, start_column=col, end_row=r2, end_column=c2)


def title(ws, cell, text=None, size=12):
    if text is not None:
        ws[cell] = text
    ws[cell].font = Font(name="Arial", size=size, bold=True)


def widths(ws, values):
    from openpyxl.utils import get_column_letter
    for i, w in enumerate(values, start=1):
        ws.column_dimensions[get_column_letter(i)].width = w
