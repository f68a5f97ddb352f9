-- The performed stages of the fertilisation cycle of a case as a digit string ("123", "12345"),
-- in ascending order of stage; empty when the case has no cycle.

set term ^ ;

create procedure GET_ECO_INFO (ID_ILL integer)
returns (ECO_STAGES_OUT varchar(20))
as
declare variable st smallint;
begin
  ECO_STAGES_OUT = '';
  for select distinct mk.stage from maked_eco mk
      where mk.id_ill = :id_ill and mk.stage is not null
      order by 1
      into :st
  do
    ECO_STAGES_OUT = ECO_STAGES_OUT || cast(st as varchar(5));
  suspend;
end^

set term ; ^
