// Instrumented functions that run, with a recording in progress, where
// nothing can be recorded: the global allocator, called again for every
// allocation the recording itself makes, and a thread-local's destructor
// that runs after the framework's own thread-locals are gone.
use lantern_instrument::instrument;
use std::alloc::{GlobalAlloc, Layout, System};
use std::sync::atomic::{AtomicU8, Ordering};

#[derive(Debug)]
struct Traced;

unsafe impl GlobalAlloc for Traced {
    #[instrument]
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        unsafe { System.alloc(layout) }
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        unsafe { System.dealloc(ptr, layout) }
    }
}

#[global_allocator]
static GLOBAL: Traced = Traced;

#[instrument]
fn late(n: u8) -> u8 {
    n + 1
}

static FROM_DESTRUCTOR: AtomicU8 = AtomicU8::new(0);

struct Late;

impl Drop for Late {
    fn drop(&mut self) {
        FROM_DESTRUCTOR.store(late(41), Ordering::SeqCst);
    }
}

thread_local! {
    static LATE: Late = const { Late };
}

fn main() {
    lantern::testing::capture(|| {
        let words: Vec<String> = ["a", "b"].iter().map(|w| w.repeat(3)).collect();
        println!("{}", words.join(" "));
        std::thread::spawn(|| {
            // Destructors run in reverse order of first use: the
            // framework's thread-locals, used next, go first.
            LATE.with(|_| ());
            lantern::testing::capture(|| println!("inner {}", late(1)));
        })
        .join()
        .unwrap();
    });
    println!("from the destructor {}", FROM_DESTRUCTOR.load(Ordering::SeqCst));
}
