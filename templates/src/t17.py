"""Makes t17.xlsx, the summary of accepted reports: heading in A1 and A2, column captions in
row 3, the rows from row 4 (columns A to E)."""
import os
import docforms

book, s = docforms.new_sheet()
docforms.put(s, "A1", None, docforms.BOLD)
docforms.put(s, "A2", None, docforms.BOLD)
docforms.header_row(s, 3, ["Наименование", "Тип стационара", "Сумма по счет-фактуре",
                           "Сумма расчетная", "Дата \"к оплате\""], 30)
docforms.widths(s, {"A": 40, "B": 22, "C": 18, "D": 16, "E": 18})
book.save(os.path.join(os.path.dirname(__file__), "..", "t17.xlsx"))
