//! Functions that a declarative macro writes, with a fragment of every kind
//! substituted into them. The compiler hands such fragments over in invisible
//! groups that hold their meaning (`$e * 2` with `$e = 1 + 1` is 4, not 3);
//! the instrumented functions must compute exactly what the plain ones do, in
//! every shape of the generated code, and the arguments and signatures must
//! read as written.

use lantern::testing::{block_on, capture};
use lantern::{Activity, Level};
use lantern_instrument::instrument;
use std::fmt::Debug;
use std::future::Future;
use std::pin::Pin;

type Boxed<T> = Pin<Box<dyn Future<Output = T>>>;
type Out<T> = Result<T, String>;
type Results = fn() -> Vec<String>;

fn now<T>(value: T) -> T {
    value
}

/// An expression statement of type `()`.
fn touch() {}

/// A macro statement that binds the name it is given.
macro_rules! bind {
    ($name:ident) => {
        let $name = 4;
    };
}

/// The same functions in every shape: `$on` switches the attribute on
/// (`all()`) or off (`any()`), `$arg` are its arguments, `$q` the qualifiers
/// of the non-boxed functions and `$run` what runs them to a value. Each
/// comment names the position the fragment stands in; the operators around
/// it bind differently if its grouping is lost.
macro_rules! fragment_fns {
    (
        $on:meta, [$($arg:meta),*], [$($q:tt)*], $run:path;
        $e:expr, $neg:expr, $s:stmt, $wt:expr, $ms:stmt, $mt:expr, $us:stmt, $b:block, $p:pat, $pe:expr, $po:pat, $pp:pat_param,
        $ppe:expr, $t:ty, $path:path, $l:literal, $i:ident, $lt:lifetime, $tt:tt, $v:vis,
        $m:meta, $it:item
    ) => {
        // Operand and prefix operand in `let`, tail receiver.
        #[cfg_attr($on, instrument($($arg),*))]
        $v $($q)* fn operand() -> Out<i32> {
            let doubled = $e * 2;
            let negated = -$e;
            let tail: i32 = doubled * 100 + negated;
            tail.checked_sub($e * 3).ok_or_else(String::new)
        }

        // A receiver at the top of a statement and in the tail.
        #[cfg_attr($on, instrument($($arg),*))]
        $($q)* fn receiver() -> Out<i32> {
            let lit = $l.pow(2);
            $neg.abs().checked_mul(lit).ok_or_else(String::new)
        }

        // A substituted statement, then an expression naming what it bound.
        #[cfg_attr($on, instrument($($arg),*))]
        $($q)* fn statement() -> Out<i32> {
            $s
            let v = $wt * 2;
            Ok(v)
        }

        // A body whose inner attribute moves out: the rest is new code, where
        // a substituted `let`, macro or expression statement still ends before
        // the next.
        #[cfg_attr($on, instrument($($arg),*))]
        $($q)* fn inner_attribute() -> Out<i32> {
            #![allow(unused_variables)]
            $s
            $ms
            $us
            let unused = 0;
            let v = $e * 2;
            Ok(v - $e + $wt * $mt - 16)
        }

        // The whole body a substituted block.
        #[cfg_attr($on, instrument($($arg),*))]
        $($q)* fn body_block() -> Out<i32> $b

        // Patterns: `&` in front of `mut` and of an or-pattern.
        #[cfg_attr($on, instrument($($arg),*))]
        $($q)* fn patterns(&$pp: &i32) -> Out<i32> {
            let &$p = &4;
            $pe += 1;
            let small = if let &$po = &$ppe { 1 } else { 0 };
            $ppe += $pe;
            Ok($pe * 10 + small + $ppe)
        }

        // A type with a `+` behind `&`: in the return type and a `let` type.
        #[cfg_attr($on, instrument($($arg),*))]
        $($q)* fn types() -> Out<&'static $t> {
            let shown: &$t = &7;
            let _ = shown;
            Ok(&8)
        }

        // Path, lifetime, identifier, token tree, item and attribute.
        #[cfg_attr($on, instrument($($arg),*))]
        #[$m]
        $($q)* fn others<$lt>(text: &$lt str) -> Out<&$lt str> {
            $it
            let $i: $path = $tt * 2;
            let _ = <$path>::abs(helper() - $i);
            Ok(&text[1..])
        }

        // Statements of a function that returns a boxed future, before the
        // future and inside it.
        #[cfg_attr($on, instrument($($arg),*))]
        fn boxed() -> Boxed<Out<i32>> {
            $s
            $ms
            $us
            let doubled = $e * 2;
            let &$p = &6;
            $pe += 1;
            let bound = $wt * $mt;
            Box::pin(async move { Ok(doubled * 10 - $e + $pe + bound - 16) })
        }

        #[cfg_attr($on, instrument($($arg),*))]
        fn boxed_block() -> Boxed<Out<i32>> {
            Box::pin(async move $b)
        }

        pub fn results() -> Vec<String> {
            // The boxed futures are made before anything runs them.
            let boxed_future = boxed();
            let boxed_block_future = boxed_block();
            lantern::event!(Level::WARN, "futures made");
            vec![
                format!("{:?}", $run(operand())),
                format!("{:?}", $run(receiver())),
                format!("{:?}", $run(statement())),
                format!("{:?}", $run(inner_attribute())),
                format!("{:?}", $run(body_block())),
                format!("{:?}", $run(patterns(&2))),
                format!("{:?}", $run(types())),
                format!("{:?}", $run(others("xyz"))),
                format!("{:?}", block_on(boxed_future)),
                format!("{:?}", block_on(boxed_block_future)),
            ]
        }
    };
}

/// `fragment_fns!` with the fragments every module shares.
macro_rules! fragments_module {
    ($name:ident, $on:meta, [$($arg:meta),*], [$($q:tt)*], $run:path) => {
        mod $name {
            #[allow(unused_imports)]
            use super::*;
            fragment_fns! {
                $on, [$($arg),*], [$($q)*], $run;
                1 + 1, -5i32, let w = 2 + 3, w - 1, bind!(z), z, touch(),
                { Ok::<i32, String>(2 + 3) },
                mut n, n,
                1 | 2, mut q, q, dyn Debug + Sync, i32, -3i32, local, 'a, 7, pub(crate),
                allow(clippy::let_and_return), fn helper() -> i32 { 7 }
            }
        }
    };
}

fragments_module!(plain, any(), [], [], now);
fragments_module!(instrumented, all(), [], [], now);
fragments_module!(with_ret, all(), [ret], [], now);
fragments_module!(with_err, all(), [err], [], now);
fragments_module!(with_err_ret, all(), [err, ret], [], now);
fragments_module!(plain_async, any(), [], [async], block_on);
fragments_module!(instrumented_async, all(), [], [async], block_on);
fragments_module!(with_ret_async, all(), [ret], [async], block_on);
fragments_module!(with_err_async, all(), [err], [async], block_on);
fragments_module!(with_err_ret_async, all(), [err, ret], [async], block_on);

#[test]
fn substituted_fragments_keep_their_meaning_in_every_shape() {
    let expected = [
        "Ok(392)",
        "Ok(45)",
        "Ok(8)",
        "Ok(2)",
        "Ok(5)",
        "Ok(58)",
        "Ok(8)",
        "Ok(\"yz\")",
        "Ok(45)",
        "Ok(5)",
    ];
    assert_eq!(
        plain::results(),
        expected,
        "the functions without the attribute"
    );
    assert_eq!(plain_async::results(), expected);
    let shapes: [(&str, Results); 8] = [
        ("plain", instrumented::results),
        ("ret", with_ret::results),
        ("err", with_err::results),
        ("err, ret", with_err_ret::results),
        ("async", instrumented_async::results),
        ("async ret", with_ret_async::results),
        ("async err", with_err_async::results),
        ("async err, ret", with_err_ret_async::results),
    ];
    for (shape, results) in shapes {
        let (values, recording) = {
            let mut values = Vec::new();
            let recording = capture(|| values = results());
            (values, recording)
        };
        assert_eq!(values, expected, "{shape}");
        // Every function ran in its own span, the boxed ones while polled;
        // their spans were made by the calls that made the futures.
        let names: Vec<_> = recording.spans.iter().map(|s| s.name.as_str()).collect();
        assert_eq!(
            names,
            [
                "boxed",
                "boxed_block",
                "operand",
                "receiver",
                "statement",
                "inner_attribute",
                "body_block",
                "patterns",
                "types",
                "others",
            ],
            "{shape}"
        );
        for span in &recording.spans {
            assert_eq!(recording.enters(span.id), 1, "{shape}: {}", span.name);
        }
        // A boxed future's span is made before the marker event, by the
        // call, and entered only when the future runs, after it: the future
        // is what was instrumented.
        let marker = recording
            .timeline
            .iter()
            .position(
                |a| matches!(a, Activity::Event(i) if recording.events[*i].level == Level::WARN),
            )
            .expect("the marker event");
        for name in ["boxed", "boxed_block"] {
            let id = recording.span(name).id;
            let position = |wanted: Activity| recording.timeline.iter().position(|a| *a == wanted);
            assert!(
                position(Activity::NewSpan(id)) < Some(marker),
                "{shape}: {name} made its span late"
            );
            assert!(
                position(Activity::Enter(id)) > Some(marker),
                "{shape}: {name} ran before it was polled"
            );
        }
    }
}

#[derive(Debug)]
struct Holder(u8);

/// Arguments and receivers written by a declarative macro: every fragment
/// arrives in an invisible group (an `ident` or `tt` as a token), which the
/// argument readers look through.
macro_rules! argument_fns {
    (
        $name:literal, $target:expr, $bare:literal, $level_l:literal, $level_e:expr,
        $level_p:path, $skipped:expr, $field:expr, $mode:expr, $s:ident; $($m:meta),*
    ) => {
        #[instrument(name = $name, target = $target, level = $level_l)]
        fn named(a: u8) -> u8 {
            a
        }

        #[instrument($bare, level = $level_e, skip($skipped), fields($field = 1))]
        fn bare(a: u8, b: u8) -> u8 {
            a + b
        }

        #[instrument(level = $level_p, err(level = $level_l, $mode))]
        fn failing() -> Result<u8, String> {
            Err("no".to_string())
        }

        #[instrument($($m),*)]
        fn metas(a: u8) -> u8 {
            a * 2
        }

        impl Holder {
            #[instrument]
            fn get(&$s) -> u8 {
                $s.0
            }
        }
    };
}

argument_fns!(
    "the name", "app::target", "bare name", "debug", "warn", Level::TRACE, b, extra, Debug, self;
    name = "from metas", level = "error", skip(a), ret
);

#[test]
fn arguments_read_through_substituted_fragments() {
    let recording = capture(|| {
        assert_eq!(named(1), 1);
        assert_eq!(bare(1, 2), 3);
        assert!(failing().is_err());
        assert_eq!(metas(4), 8);
        assert_eq!(Holder(5).get(), 5);
    });
    let summary: Vec<_> = recording
        .spans
        .iter()
        .map(|s| (s.name.as_str(), s.target.as_str(), s.level, s.field_names()))
        .collect();
    let here = module_path!();
    assert_eq!(
        summary,
        [
            ("the name", "app::target", Level::DEBUG, vec!["a"]),
            ("bare name", here, Level::WARN, vec!["a", "extra"]),
            ("failing", here, Level::TRACE, vec![]),
            ("from metas", here, Level::ERROR, vec![]),
            ("get", here, Level::INFO, vec!["self"]),
        ]
    );
    assert_eq!(recording.span("get").fields[0].text, "Holder(5)");
    // `err(level = $l, $e)`: the event's own level and the Debug form;
    // `ret` among the metas.
    let events: Vec<_> = recording
        .events
        .iter()
        .map(|e| {
            (
                e.level,
                e.fields[0].name.as_str(),
                e.fields[0].text.as_str(),
            )
        })
        .collect();
    assert_eq!(
        events,
        [
            (Level::DEBUG, "error", "\"no\""),
            (Level::ERROR, "return", "8"),
        ]
    );
}

pub struct Conn;

/// Parameters whose patterns and types a declarative macro substituted are
/// recorded as the ones written in place: a pattern binds what it holds, a
/// value type stays a value, and `skip` names a substituted binding.
macro_rules! handler {
    ($name:ident, $i:ident, $p:pat, $pp:pat_param, $m:pat, $t:ty, $c:ty, $s:ty, $b:block) => {
        #[instrument(skip(conn))]
        fn $name($i: $t, $p: $c, $pp: (u8, &$t), $m: $s) -> $t $b
    };
}

handler!(substituted, id, conn, pair, mut label, u32, &Conn, &str, {
    let _: &Conn = conn;
    label = &label[1..];
    id + u32::from(pair.0) + *pair.1 + label.len() as u32
});

macro_rules! destructured {
    ($pp:pat_param, $t:ty, $e:expr) => {
        #[instrument]
        fn destructured($pp: (u8, $t)) -> u8 {
            $e
        }
    };
}

destructured!((small, big), u8, small + big);

#[test]
fn substituted_parameters_are_recorded_as_written() {
    let recording = capture(|| {
        assert_eq!(substituted(5, &Conn, (1, &7), "ab"), 14);
        assert_eq!(destructured((1, 2)), 3);
    });
    let fields = |name| -> Vec<String> {
        let span = recording.span(name);
        span.fields.iter().map(ToString::to_string).collect()
    };
    assert_eq!(
        fields("substituted"),
        ["id = 5", "pair = ?(1, 7)", "label = \"ab\""]
    );
    assert_eq!(fields("destructured"), ["small = ?1", "big = ?2"]);
}
