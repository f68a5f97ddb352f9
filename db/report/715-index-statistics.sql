-- The optimizer chooses its plans by the selectivity each index stores, and an index keeps the
-- selectivity it had when it was made or last recounted. The scripts make the indexes on empty
-- tables, so until a recount every index of a year's database looks as if it picked one row
-- among none, and the analyses get plans that read the year once per hospital or per month.
-- The program recounts them at its start once a day (a year's database takes seconds).

-- When the selectivities were last recounted: one row.
create table INDEX_STATISTICS_STAMP (
  RECOUNTED timestamp
);

-- Recounts the selectivity of every active index of the database's own tables unless that was
-- done less than MIN_AGE_HOURS hours ago; RECOUNTED the number of indexes recounted (0 when
-- the last recount is recent enough). Of two programs starting at once the second waits for
-- the first one's stamp and then finds it recent.
SET TERM ^ ;
create or alter procedure RECOUNT_INDEX_STATISTICS (MIN_AGE_HOURS integer)
returns (RECOUNTED integer)
as
  declare variable n varchar(63);
begin
  RECOUNTED = 0;
  update INDEX_STATISTICS_STAMP set RECOUNTED = current_timestamp
   where RECOUNTED is null or RECOUNTED <= dateadd(-:MIN_AGE_HOURS hour to current_timestamp);
  if (row_count = 0) then
  begin
    if (exists (select 1 from INDEX_STATISTICS_STAMP)) then
    begin
      suspend;
      exit;
    end
    insert into INDEX_STATISTICS_STAMP (RECOUNTED) values (current_timestamp);
  end
  for select trim(i.RDB$INDEX_NAME) from RDB$INDICES i
       where coalesce(i.RDB$SYSTEM_FLAG, 0) = 0 and coalesce(i.RDB$INDEX_INACTIVE, 0) = 0
       order by i.RDB$RELATION_NAME, i.RDB$INDEX_NAME
        into :n do
  begin
    execute statement 'set statistics index "' || replace(n, '"', '""') || '"';
    RECOUNTED = RECOUNTED + 1;
  end
  suspend;
end^
SET TERM ; ^
