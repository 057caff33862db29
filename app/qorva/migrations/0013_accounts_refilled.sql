-- Accounts emptied and filled again in one transaction keep an active super-administrator too.
--
-- Emptying the users table is let through, for an installation that starts anew. But a write
-- that empties it (a delete, a truncate) and then inserts accounts before its transaction ends,
-- as a package or a db job that replaces the accounts would, must bring an active
-- super-administrator along: else there are accounts, so no first start is offered, and nobody
-- to administer them. The emptying is noted for the rest of the transaction; at its commit,
-- accounts inserted after it are checked against the same rule.

create function users_require_superadmin() returns void
language plpgsql as $$
begin
    perform pg_advisory_xact_lock(hashtext('qorva.superadmins'));
    -- Under repeatable read or serializable the statement's snapshot may be older than the lock:
    -- it would still count a super-administrator that a write committed meanwhile demoted.
    -- Locking the ones it counts has the database refuse that as a conflict, to run again.
    if current_setting('transaction_isolation') <> 'read committed' then
        perform 1 from users where type = 'superadmin' and active is true for share;
    end if;
    if exists (select 1 from users)
        and not exists (select 1 from users where type = 'superadmin' and active is true)
    then
        raise exception using
            errcode = 'QV001',
            message = 'Esta conta é o último super administrador ativo: ela não pode mudar de tipo, '
                'ser desativada nem excluída. Dê antes o tipo superadmin a outra conta ativa.';
    end if;
end;
$$;

create or replace function users_keep_superadmin() returns trigger
language plpgsql as $$
begin
    if not exists (select 1 from old_rows where type = 'superadmin' and active is true) then
        return null;
    end if;
    perform users_require_superadmin();
    if not exists (select 1 from users) then
        perform set_config('qorva.users_emptied', 'on', true);
    end if;
    return null;
end;
$$;

create function users_note_emptied() returns trigger
language plpgsql as $$
begin
    perform set_config('qorva.users_emptied', 'on', true);
    return null;
end;
$$;

create trigger users_keep_superadmin_truncate
    after truncate on users
    for each statement execute function users_note_emptied();

create function users_keep_superadmin_refilled() returns trigger
language plpgsql as $$
begin
    -- One check at the commit answers for every account inserted after the emptying.
    if current_setting('qorva.users_emptied', true) is distinct from 'on' then
        return null;
    end if;
    perform users_require_superadmin();
    perform set_config('qorva.users_emptied', 'checked', true);
    return null;
end;
$$;

create constraint trigger users_keep_superadmin_refilled
    after insert on users deferrable initially deferred
    for each row execute function users_keep_superadmin_refilled();
