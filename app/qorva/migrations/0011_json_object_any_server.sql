-- The widget parameters read as a JSON object, in the one form every supported server runs.
-- A function body chosen for the server of the day travels with a dump: restored on an older
-- server it failed there, and nothing made it again. Any text that is no JSON the database can
-- hold (a syntax error, a "\u0000", an escape past its encoding) reads as no parameters.
-- The block that catches the error opens a subtransaction, which a parallel worker may not.
create or replace function qorva_json_object(text) returns jsonb
language plpgsql immutable parallel restricted as $f$
declare
    parsed jsonb;
begin
    parsed := coalesce($1, '')::jsonb;
    return case when jsonb_typeof(parsed) = 'object' then parsed else '{}'::jsonb end;
exception when data_exception then
    return '{}'::jsonb;
end
$f$;
