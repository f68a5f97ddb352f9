# Makes t7.xlsx and t8.xlsx, the templates of the indicator pages ЭКСП1 and ЭКСП2.
# Prototypes above row 56: A1 caption, A2 block title, A3:B54 row labels (head row and the 51
# indicator rows), D3:D54 one value column (head cell and 51 values), A55 spacer row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t7.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

GROUPS = [
    (1, "Пролечено больных (абс.)", []),
    (2, "Количество к\\д (абс.)", []),
    (3, "Средняя дл. госп. (абс.)", []),
    (4, "Показатели по МЭС (МТЛ, %)", ["с МЭС", "без МЭС"]),
    (6, "Структура МЭС по срокам", ["<МЭС 90%", "90<МЭС<100%", "МЭС=100%", "100<МЭС<150%", "МЭС>150%"]),
    (11, "Кол-во сопут. заб. (МТЛ, %)", ["без соп.", "1 соп.", "2 соп.", "3 соп."]),
    (15, "Степень курации (МТЛ, %)", ["легкая", "средняя", "тяжелая"]),
    (18, "Интенсивность (к\\д, абс.) *(c 01.08.04)", []),
    (19, "К\\д интенсивной терапии (от количества к\\д,%)", []),
    (20, "Интенсивность (МТЛ, %)", ["интенс.", "не интенс."]),
    (22, "Закончен. случая (МТЛ, %)", ["законч.", "не законч."]),
    (24, "Результат госпитализации (МТЛ, %)",
     ["выздоровл.", "улучшение", "без перемен", "ухудшение", "здоров", "смерть"]),
    (30, "Исход госпитализации (МТЛ, %)",
     ["выписан", "в дн. стац.", "в круг. стац.", "в друг. стац.", "уход", "пер. на амб. леч.", "пер. в др. отд."]),
    (37, "Стандарт обследования (МТЛ, %)", ["весь объем", "частичный объем", "обслед. не проведено", "перевыполнен"]),
    (41, "Стандарт лечения (МТЛ, %)", ["весь объем", "частичный объем", "лечение не проведено", "перевыполнен"]),
    (45, "Критерии качества МЭС (МТЛ, %)", ["достигнуты", "не достигнуты"]),
    (47, "Госпитализация (МТЛ, %)", ["плановая", "экстренная"]),
    (49, "Население (тыс. чел.)", []),
    (50, "Пролечено больных на тыс. населения", []),
    (51, "Койко-дней на тыс. населения", []),
]


def make(name, caption):
    wb = Workbook()
    ws = wb.active
    ws.title = "Анализ"
    ws["A1"] = caption
    ws["A1"].font = Font(name="Arial", size=12, bold=True)
    ws["A2"].font = Font(name="Arial", size=10, bold=True)
    head = Font(name="Arial", size=9, bold=True)
    plain = Font(name="Arial", size=9)
    ws["A3"] = "Показатель\\Профиль койки"
    for col in (1, 2, 4):
        c = ws.cell(row=3, column=col)
        c.font = head
        c.border = box
        c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    for offset, label, items in GROUPS:
        ws.cell(row=3 + offset, column=1, value=label)
        for k, item in enumerate(items):
            ws.cell(row=3 + offset + k, column=2, value=item)
    for row in range(4, 55):
        for col in (1, 2, 4):
            c = ws.cell(row=row, column=col)
            c.font = plain
            c.border = box
    ws.row_dimensions[3].height = 45
    ws.column_dimensions["A"].width = 34
    ws.column_dimensions["B"].width = 18
    ws.column_dimensions["C"].width = 12
    ws.column_dimensions["D"].width = 12
    wb.save(Path(__file__).resolve().parent.parent / name)


make("t7.xlsx", "Анализ работы стационаров по МТЛ (ЭКСП1)")
make("t8.xlsx", "Анализ работы стационаров по МТЛ (свод по ЛПУ) (ЭКСП2)")
