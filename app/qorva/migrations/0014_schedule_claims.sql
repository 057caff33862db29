-- One run per scheduled slot, whatever the servers on the database.
--
-- The server that runs the schedules holds a session advisory lock; when that session ends (a
-- cut connection, a restart of the database), another server takes the lock at its next slot,
-- possibly the very slot that the first one is starting. Before a slot runs, its server claims
-- it here, on the lock's own session: the first claim of a (schedule, slot) wins and the other
-- server leaves that slot alone. Claims older than a day are removed by the server that claims.
-- The schedule is not a foreign key: a schedule deleted meanwhile keeps its claims until then.

create table tasks_schedule_claims (
    tasks_schedule_id integer not null,
    slot timestamptz not null,
    server text not null,
    claimed_at timestamptz not null default now(),
    primary key (tasks_schedule_id, slot)
);
create index tasks_schedule_claims_slot on tasks_schedule_claims (slot);
