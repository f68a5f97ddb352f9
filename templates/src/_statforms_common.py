# Shared helpers of the statistical-form template scripts (t31, t32, t34, t35, ...).
from pathlib import Path

from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
head_font = Font(name="Arial", size=9, bold=True)
title_font = Font(name="Arial", size=12, bold=True)
OUT = Path(__file__).resolve().parent.parent


def header(ws, row, texts, first_col=1):
    for k, t in enumerate(texts):
        c = ws.cell(row=row, column=first_col + k, value=t)
        c.font = head_font
        c.alignment = center
        c.border = box
