//! What a recording holds, how to query it, and how it prints.

use crate::field::Field;
use crate::level::Level;
use crate::span::Id;
use std::collections::HashMap;
use std::fmt;
use std::sync::{Arc, Mutex};

/// A created span.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct SpanRecord {
    /// The span's id.
    pub id: Id,
    /// The span's name.
    pub name: String,
    /// The span's target.
    pub target: String,
    /// The span's level.
    pub level: Level,
    /// The parent: the explicit one, or the span entered at creation.
    pub parent: Option<Id>,
    /// The fields, in the order they were written.
    pub fields: Vec<Field>,
    /// The causes recorded with `follows_from`, in order.
    pub follows_from: Vec<Id>,
}

impl SpanRecord {
    /// The field called `name`, if recorded.
    pub fn field(&self, name: &str) -> Option<&Field> {
        self.fields.iter().find(|f| f.name == name)
    }

    /// The field names, in order.
    pub fn field_names(&self) -> Vec<&str> {
        self.fields.iter().map(|f| f.name.as_str()).collect()
    }
}

/// An emitted event.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct EventRecord {
    /// The event's target.
    pub target: String,
    /// The event's level.
    pub level: Level,
    /// The span entered when the event was emitted (or the explicit parent).
    pub parent: Option<Id>,
    /// The fields, in the order they were written.
    pub fields: Vec<Field>,
}

impl EventRecord {
    /// The field called `name`, if recorded.
    pub fn field(&self, name: &str) -> Option<&Field> {
        self.fields.iter().find(|f| f.name == name)
    }
}

/// One step of a recording, in the order it happened.
#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Activity {
    /// A span was created.
    NewSpan(Id),
    /// A span was entered.
    Enter(Id),
    /// A span was exited.
    Exit(Id),
    /// The event with this index in [`Recording::events`] was emitted.
    Event(usize),
    /// The first span follows from the second.
    FollowsFrom(Id, Id),
}

/// Everything recorded on one thread during [`crate::testing::capture`].
#[derive(Clone, Debug, Default, PartialEq, Eq)]
pub struct Recording {
    /// Spans, in creation order.
    pub spans: Vec<SpanRecord>,
    /// Events, in emission order.
    pub events: Vec<EventRecord>,
    /// Everything, in order.
    pub timeline: Vec<Activity>,
}

pub(crate) type Sink = Arc<Mutex<Recording>>;

impl Recording {
    pub(crate) fn new_span(&mut self, record: SpanRecord) {
        self.timeline.push(Activity::NewSpan(record.id));
        self.spans.push(record);
    }

    pub(crate) fn new_event(&mut self, record: EventRecord) {
        self.timeline.push(Activity::Event(self.events.len()));
        self.events.push(record);
    }

    pub(crate) fn follows_from(&mut self, span: Id, cause: Id) {
        self.timeline.push(Activity::FollowsFrom(span, cause));
        if let Some(record) = self.spans.iter_mut().find(|s| s.id == span) {
            record.follows_from.push(cause);
        }
    }

    /// True when nothing at all was recorded.
    pub fn is_empty(&self) -> bool {
        self.timeline.is_empty()
    }

    /// The one span called `name`; panics, listing the recorded spans, when
    /// there is none or more than one.
    pub fn span(&self, name: &str) -> &SpanRecord {
        match self.spans_named(name).as_slice() {
            [one] => one,
            found => panic!(
                "expected one span named {name:?}, found {}; recorded:\n{self}",
                found.len()
            ),
        }
    }

    /// The spans called `name`, in creation order.
    pub fn spans_named(&self, name: &str) -> Vec<&SpanRecord> {
        self.spans.iter().filter(|s| s.name == name).collect()
    }

    /// The span with this id, if it was created during the recording.
    pub fn span_by_id(&self, id: Id) -> Option<&SpanRecord> {
        self.spans.iter().find(|s| s.id == id)
    }

    /// The events emitted inside the span `id`.
    pub fn events_in(&self, id: Id) -> Vec<&EventRecord> {
        self.events
            .iter()
            .filter(|e| e.parent == Some(id))
            .collect()
    }

    /// How often the span `id` was entered.
    pub fn enters(&self, id: Id) -> usize {
        self.timeline
            .iter()
            .filter(|a| **a == Activity::Enter(id))
            .count()
    }

    /// How often the span `id` was exited.
    pub fn exits(&self, id: Id) -> usize {
        self.timeline
            .iter()
            .filter(|a| **a == Activity::Exit(id))
            .count()
    }
}

/// Prints the recording, one line per step, indented by how many spans are
/// entered.
impl fmt::Display for Recording {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        // Number spans by creation order, so the output does not depend on ids
        // handed out elsewhere.
        let numbers: HashMap<Id, usize> = self
            .spans
            .iter()
            .enumerate()
            .map(|(i, s)| (s.id, i + 1))
            .collect();
        let label = |id: Id| match (numbers.get(&id), self.span_by_id(id)) {
            (Some(n), Some(span)) => format!("#{n} {}", span.name),
            _ => format!("{id:?} (outside the recording)"),
        };
        let fields = |fields: &[Field]| {
            fields
                .iter()
                .map(|f| f.to_string())
                .collect::<Vec<_>>()
                .join(", ")
        };
        let mut depth = 0usize;
        for activity in &self.timeline {
            let indent = "  ".repeat(depth);
            match *activity {
                Activity::NewSpan(id) => {
                    if let Some(span) = self.span_by_id(id) {
                        let parent = span.parent.map_or_else(|| "none".to_string(), &label);
                        writeln!(
                            f,
                            "{indent}new span {} {} {} {{{}}} parent: {parent}",
                            label(id),
                            span.level,
                            span.target,
                            fields(&span.fields)
                        )?;
                    }
                }
                Activity::Enter(id) => {
                    writeln!(f, "{indent}-> enter {}", label(id))?;
                    depth += 1;
                }
                Activity::Exit(id) => {
                    depth = depth.saturating_sub(1);
                    writeln!(f, "{}<- exit {}", "  ".repeat(depth), label(id))?;
                }
                Activity::Event(index) => {
                    let event = &self.events[index];
                    writeln!(
                        f,
                        "{indent}event {} {} {{{}}}",
                        event.level,
                        event.target,
                        fields(&event.fields)
                    )?;
                }
                Activity::FollowsFrom(span, cause) => {
                    writeln!(f, "{indent}{} follows from {}", label(span), label(cause))?;
                }
            }
        }
        Ok(())
    }
}

/// Prints a recording to standard output.
pub fn print_recording(recording: &Recording) {
    print!("{recording}");
}
