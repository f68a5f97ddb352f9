# Makes t18.xlsx, the template of the frequency printout "Печать" (ЭКСП4). The builder writes the
# title into A1 and A2, the column heads into A7:B7 and the statistics from row 8 down, draws
# the borders from A6, names the first sheet "Кол-во больных" and adds a sheet per statistics
# row. Row 6 holds the caption of the table.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t18.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font

wb = Workbook()
ws = wb.active
ws.title = "Кол-во больных"
ws["A6"] = "Статистика госпитализаций"
ws.merge_cells("A6:B6")
ws["A6"].font = Font(name="Arial Cyr", size=10, bold=True)
ws["A6"].alignment = Alignment(horizontal="center")
ws.column_dimensions["A"].width = 18
ws.column_dimensions["B"].width = 18
wb.save(Path(__file__).resolve().parent.parent / "t18.xlsx")
