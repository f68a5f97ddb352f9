"""Makes t48.xlsx and t48M.xlsx, the invoice register of a month and of a period: one sheet per
group of stays, the heading in A4, the column captions in rows 8 to 10, the hospitals' names in
column A from row 11; rows 35, 45, 53, 57 and 58 are the fixed subtotal rows the filler passes
over. t48M has the plan columns in front of the facts."""
import os
import docforms

B, P = docforms.BOLD, docforms.PLAIN
FIXED = {35: "Итого по городским ЛПУ", 45: "Итого по ЦРБ", 53: "Итого по областным ЛПУ",
         57: "Итого по федеральным ЛПУ", 58: "ВСЕГО"}
SHEETS = ["СП", "СЗП", "Ст.стац.", "Ст.пол.", "Ст.дом"]


def captions(sheet, period):
    if period:
        tail = ["План, к/д", "План, руб.", "Факт, к/д", "Факт, руб."]
        return (["Наименование ЛПУ"] if sheet == "СП" else ["Наименование ЛПУ", "Группа"]) + tail
    if sheet == "СП":
        return ["Наименование ЛПУ", "№ счета", "Дата счета", "Койко-дни", "Сумма, руб."]
    if sheet == "СЗП":
        return ["Наименование ЛПУ", "Группа", "Койко-дни", "Сумма, руб."]
    return ["Наименование ЛПУ", "Группа", "№ счета", "Дата счета", "Койко-дни", "Сумма, руб."]


def make(name, period):
    book, first = docforms.new_sheet(SHEETS[0])
    for i, title in enumerate(SHEETS):
        s = first if i == 0 else book.create_sheet(title)
        docforms.put(s, "A4", "Реестр счетов, предъявленных учреждениями здравоохранения", B)
        docforms.put(s, "A6", title, B)
        caps = captions(title, period)
        docforms.header_row(s, 8, caps, 36)
        row = 11
        group = 1
        while row <= 60:
            if row in FIXED:
                docforms.put(s, "A%d" % row, FIXED[row], B, None, docforms.BOX)
            else:
                docforms.put(s, "A%d" % row, "ЛПУ группы %d" % group, P, None, docforms.BOX)
                group += 1
            for col in range(2, len(caps) + 1):
                docforms.put(s, "%s%d" % (chr(ord("A") + col - 1), row), None, P, None, docforms.BOX)
            row += 1
        docforms.widths(s, {"A": 40, "B": 12, "C": 14, "D": 14, "E": 14, "F": 16})
    book.save(os.path.join(os.path.dirname(__file__), "..", name))


make("t48.xlsx", False)
make("t48M.xlsx", True)
