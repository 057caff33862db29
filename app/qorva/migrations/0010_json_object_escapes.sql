-- Before 16, a JSON text the server cannot hold as jsonb (a "\u0000", an escape past the
-- database's encoding) fails with another error than a syntax error: it too reads as no
-- parameters, as it does from 16 on.
do $body$
begin
    if current_setting('server_version_num')::integer < 160000 then
        execute $sql$
            create or replace function qorva_json_object(text) returns jsonb
            language plpgsql immutable parallel safe as $f$
            declare
                parsed jsonb;
            begin
                parsed := $1::jsonb;
                return case when jsonb_typeof(parsed) = 'object' then parsed else '{}'::jsonb end;
            exception when data_exception then
                return '{}'::jsonb;
            end
            $f$
        $sql$;
    end if;
end
$body$;
