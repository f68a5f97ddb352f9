"""Makes sfaktM.xlsx, the invoice of the additional (modernisation) tariff, federal or
territorial part; rows 16 to 18 hold the sums, the children's sums and the totals."""
import os
import docforms

path = os.path.join(os.path.dirname(__file__), "..", "sfaktM.xlsx")
docforms.invoice(path, "I",
                 ["Наименование товара (описание выполненных работ, оказанных услуг)",
                  "Единица измерения", "Количество", "Цена (тариф) за единицу",
                  "Код источника", "Стоимость без налога", "В том числе акциз",
                  "Налоговая ставка", "Стоимость всего с учетом налога"])
